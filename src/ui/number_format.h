#pragma once
// The number forms the result screens show: whole numbers with thousands separators ("12,345"),
// shares as whole percents ("75%") and seconds rounded to the nearest whole number ("3").
#include <cstdint>
#include <string>

namespace tavorix {

std::string FormatN0(int64_t value);
// share 0..1 (or beyond) as a whole percent, rounded half away from zero.
std::string FormatP0(double share);
// rounded half away from zero.
std::string FormatF0(double value);

}  // namespace tavorix
