#include "ui/number_format.h"

#include <cmath>

namespace tavorix {

std::string FormatN0(int64_t value) {
    // Built from the unsigned magnitude so the lowest 64-bit value has a sign and digits too.
    const bool negative = value < 0;
    uint64_t mag = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string digits = std::to_string(mag);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string FormatP0(double share) {
    return FormatF0(share * 100.0) + "%";
}

std::string FormatF0(double value) {
    const double r = std::round(value);
    if (r == 0.0) return "0";  // no "-0" for a time that ran just below zero
    return std::to_string(int64_t(r));
}

}  // namespace tavorix
