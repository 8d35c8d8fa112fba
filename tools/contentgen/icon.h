#pragma once
// The game's application icon: a night-blue rounded square with three lane tiles running into
// the distance and the ball hopping over the middle one. Drawn at each size it is needed in
// (so small icons stay crisp instead of being scaled down) and written as PNG with alpha.
#include <cstdint>
#include <vector>

namespace contentgen {

// The icon at size x size pixels, PNG bytes. Throws std::runtime_error when encoding fails.
std::vector<uint8_t> MakeAppIcon(int size);

// The sizes the desktop's icon theme folders take (hicolor/NxN/apps).
const std::vector<int>& AppIconSizes();

}  // namespace contentgen
