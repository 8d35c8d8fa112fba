#pragma once
// Text in the game is UTF-8 in std::string. The data files and their key derivation were
// designed around UTF-16 text with lossy UTF-8 decoding, so these helpers give the same
// answers: invalid byte sequences become U+FFFD (one per maximal invalid subpart, the decoding
// every mainstream runtime uses), and "characters" are counted in UTF-16 code units.
#include <cstddef>
#include <string>
#include <string_view>

namespace VintrelTools::Utils {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes decoded as UTF-8 with replacement characters, encoded back as UTF-8.
// Well-formed input comes back unchanged.
std::string DecodeUtf8Lossy(std::string_view bytes);
std::string DecodeUtf8Lossy(std::string&& bytes);

// The text without a leading UTF-8 byte-order mark (EF BB BF), which editors on some systems put
// at the start of a file; every other byte stays.
std::string_view WithoutUtf8Bom(std::string_view text);

// Number of UTF-16 code units of the text (after lossy decoding).
size_t Utf16Length(std::string_view text);

// At most maxBytes bytes of the text, cut before a whole character (after lossy decoding), so a
// shortened name never ends in half a character.
std::string ShortenUtf8(std::string_view text, size_t maxBytes);

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and out-of-range values).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace VintrelTools::Utils
