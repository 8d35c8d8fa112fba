/*
 * Converts between UTF-8 text and UTF-16 little-endian bytes. One direction decodes each character
 * by hand and writes one or two 16-bit units, low byte first; the other reads the units back,
 * joins surrogate pairs and appends UTF-8.
 */
#include "data/string_bytes_converter.h"

#include "data/utf8_text.h"

namespace VintrelTools::Utils {
namespace {

void PushUnit(std::vector<uint8_t>& out, char16_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
}

}  // namespace

std::vector<uint8_t> StringBytesConverter::ConvertToBytes(const std::string& str) {
    // The loop below checks neither lead nor continuation bytes, so it relies on this step to give
    // it well-formed UTF-8; a cut-off sequence would make text[i + k] run past the end.
    const std::string text = DecodeUtf8Lossy(str);
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        char32_t c;
        size_t n;
        if (b0 < 0x80) {
            c = b0;
            n = 1;
        } else if (b0 < 0xE0) {
            c = b0 & 0x1F;
            n = 2;
        } else if (b0 < 0xF0) {
            c = b0 & 0x0F;
            n = 3;
        } else {
            c = b0 & 0x07;
            n = 4;
        }
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        i += n;
        if (c < 0x10000) {
            PushUnit(out, static_cast<char16_t>(c));
        } else {
            // U+1F600 less 0x10000 is 0xF600: the top ten bits give D83D, the low ten DE00,
            // written as 3D D8 00 DE.
            c -= 0x10000;
            PushUnit(out, static_cast<char16_t>(0xD800 + (c >> 10)));
            PushUnit(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::string StringBytesConverter::ConvertToString(const std::vector<uint8_t>& bytes) {
    if (bytes.size() % 2 != 0) {
        throw std::invalid_argument("UTF-16 byte array has an odd length (" +
                                    std::to_string(bytes.size()) + " bytes)");
    }
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t k) -> char16_t {
        return static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    };
    for (size_t k = 0; k < units; ++k) {
        const char16_t u = unitAt(k);
        // Without a low surrogate after it, only this unit is consumed and the next is read on its
        // own: D83D 0041 gives U+FFFD, then "A".
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
    }
    return out;
}

}  // namespace VintrelTools::Utils
