#pragma once
// Raw UTF-16LE bytes of a text and back: the form some save and promotion payloads use.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace VintrelTools::Utils {

class StringBytesConverter {
public:
    // The UTF-16 code units of the (UTF-8) text, two little-endian bytes each. Invalid UTF-8
    // is read with replacement characters first.
    static std::vector<uint8_t> ConvertToBytes(const std::string& str);
    // The inverse: one UTF-16 code unit per two bytes, returned as UTF-8. An odd byte count
    // throws std::invalid_argument. A lone surrogate cannot be held in UTF-8 and becomes U+FFFD.
    static std::string ConvertToString(const std::vector<uint8_t>& bytes);
};

}  // namespace VintrelTools::Utils
