#pragma once
// Numbers read from JSON files (layouts, sprites, theme assets, settings) as the game's own
// types. The JSON library converts with a plain cast, and a cast of a number out of the type's
// range is undefined: these say "no" instead, so every reader can report the value as bad input
// of its own file.
//
//     float v;
//     if (!engine::JsonFloat(node["alpha"], v)) Fail("'alpha' must be a number");
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace engine {

// A JSON number that is finite and within float range.
inline bool JsonFloat(const nlohmann::json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
    out = float(d);
    return true;
}

// A JSON number with a whole value within int range (2.0 counts, 2.5 does not).
inline bool JsonInt(const nlohmann::json& v, int& out) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int>::max())) return false;
        out = int(u);
        return true;
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return false;
        out = int(i);
        return true;
    }
    if (!v.is_number_float()) return false;
    const double d = v.get<double>();
    if (!(d >= double(std::numeric_limits<int>::min()) &&
          d <= double(std::numeric_limits<int>::max())) ||
        std::trunc(d) != d)
        return false;
    out = int(d);
    return true;
}

}  // namespace engine
