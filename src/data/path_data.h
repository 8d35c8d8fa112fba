#pragma once
// A lane-pattern profile: one row of the path-weight file. Songs name one by its Title.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavorix {

struct PathData {
    // The largest weight of one change.
    static constexpr int32_t kMaxWeight = 1000;

    std::string Title;
    // Weight of a lane change of 0, 1, 2 and 3 lanes.
    std::array<int32_t, 4> CountWeight{};
    // Candidate magnitudes of a generated tile's sideways offset (at least one).
    std::vector<float> SingleOffset;

    PathData() = default;
    // A path-weight row of 6 positions; throws RowError for a bad row, for a weight outside 0 to
    // kMaxWeight, and for a profile that gives no weight to a change of 0 or 1 lanes (the lane
    // draw could never end with it).
    explicit PathData(const nlohmann::json& row);
};

}  // namespace tavorix
