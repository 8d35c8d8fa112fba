#pragma once
// Fonts for text widgets, read with stb_truetype so that text is measured exactly the same with
// and without a window. A font name is looked up as the resource "Fonts/<name>.ttf" first, then
// in the system's DejaVu folder (/usr/share/fonts/truetype/dejavu/<name>.ttf).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine::ui {

class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kDefaultFont = "DejaVuSans";
inline constexpr const char* kBoldFont = "DejaVuSans-Bold";

class Font {
public:
    // Loaded once per name; throws FontError when no such font file exists or it is not a font.
    static std::shared_ptr<const Font> Get(const std::string& name);

    ~Font();
    const std::string& name() const { return name_; }
    const std::string& file() const { return file_; }

    // Metrics at a font size (the em size, in layout units).
    float Ascent(float size) const;
    float Descent(float size) const;  // negative: below the baseline
    float LineHeight(float size) const;
    float Advance(uint32_t codepoint, float size) const;
    float Kerning(uint32_t left, uint32_t right, float size) const;
    bool HasGlyph(uint32_t codepoint) const;

    // An 8-bit coverage bitmap of one glyph at a pixel size; xoff/yoff place its top-left corner
    // relative to the pen on the baseline (y down).
    struct GlyphBitmap {
        int width = 0, height = 0, xoff = 0, yoff = 0;
        std::vector<uint8_t> alpha;
    };
    GlyphBitmap Rasterize(uint32_t codepoint, float pixelSize) const;

private:
    Font() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_, file_;
};

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::vector<uint32_t> DecodeUtf8(std::string_view text);
void AppendUtf8(std::string& out, uint32_t codepoint);

}  // namespace engine::ui
