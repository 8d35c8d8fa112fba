#pragma once
// Player names for the generated leaderboards and battle opponents.
#include <string>
#include <vector>

namespace contentgen {

// `count` distinct names, each longer than three characters, in a fixed order.
std::vector<std::string> MakePlayerNames(size_t count);

}  // namespace contentgen
