/*
 * Checks, repairs, measures and cuts UTF-8 text. SequenceAt alone decides what a well-formed
 * sequence is, and both the validity test and the lossy decoder ask it, so the two agree on every
 * input. Measuring and shortening run the text through the decoder first, which lets them tell
 * characters apart by the top bits of each byte without checking again. Nothing is kept between
 * calls.
 */
#include "data/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace VintrelTools::Utils {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence starting at i, or 0 when none starts there. When it
// returns 0, *invalidLen is the length of the maximal invalid subpart to replace (at least 1).
size_t SequenceAt(std::string_view s, size_t i, size_t* invalidLen) {
    // The caller guarantees i < s.size(). The cast matters because char may be signed, which would
    // make bytes from 0x80 up compare as negative.
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lower = 0x80, upper = 0xBF;
    // C0 and C1 could only begin overlong forms, so they drop to the last branch with stray
    // continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lower = 0xA0;  // overlong
        if (b0 == 0xED) upper = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lower = 0x90;  // overlong
        if (b0 == 0xF4) upper = 0x8F;  // above U+10FFFF
    } else {
        *invalidLen = 1;
        return 0;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const auto b = static_cast<uint8_t>(s[i + k]);
        if (b < lower || b > upper) break;
        // Only the first continuation byte has a narrowed range; the later ones take the full 80
        // to BF.
        lower = 0x80;
        upper = 0xBF;
    }
    // E2 82 41 stops at k = 2, so E2 82 is one invalid part and 41 is read afresh. ED A0 80 stops
    // at k = 1, so each of its three bytes is replaced separately.
    if (k > need) return need + 1;
    *invalidLen = k;  // the lead byte plus the continuation bytes that were still acceptable
    return 0;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // Eight ASCII bytes at a time: data files are nearly all ASCII.
        while (i + 8 <= s.size()) {
            uint64_t word;
            // memcpy avoids an unaligned read, and the mask tests the top bit of each byte, so
            // byte order does not matter.
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        const size_t n = SequenceAt(s, i, &bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string DecodeUtf8Lossy(std::string_view s) {
    if (IsValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        size_t bad = 0;
        const size_t n = SequenceAt(s, i, &bad);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            AppendUtf8(out, kReplacement);
            // bad is at least 1 here, so the loop moves on even through pure garbage.
            i += bad;
        }
    }
    return out;
}

std::string DecodeUtf8Lossy(std::string&& s) {
    // Valid text keeps its buffer instead of being copied.
    if (IsValidUtf8(s)) return std::move(s);
    return DecodeUtf8Lossy(std::string_view(s));
}

std::string_view WithoutUtf8Bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

size_t Utf16Length(std::string_view text) {
    const std::string clean = DecodeUtf8Lossy(text);
    size_t units = 0;
    for (char ch : clean) {
        const auto b = static_cast<uint8_t>(ch);
        if ((b & 0xC0) != 0x80) ++units;  // one per code point ...
        if (b >= 0xF0) ++units;           // ... and a second for those outside the BMP
    }
    return units;
}

std::string ShortenUtf8(std::string_view text, size_t maxBytes) {
    std::string s = DecodeUtf8Lossy(text);
    if (s.size() <= maxBytes) return s;
    // s[cut] is the first byte dropped, and it exists because s is longer than maxBytes. With "aé"
    // and maxBytes 2, s[2] is a continuation byte, so cut falls to 1 and "a" remains.
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    return s;
}

}  // namespace VintrelTools::Utils
