/*
 * Loads TrueType files, measures text with them and turns glyphs into coverage bitmaps, using
 * stb_truetype. Get fills a process-wide cache of fonts by name; the metric calls then scale font
 * units by emScale and the requested size, with Glyph turning a code point into a glyph index.
 * Glyph and Advance remember their lookups under the font's own mutex, because one cached font is
 * shared by its callers. The UTF-8 helpers at the end convert between text and the code points
 * those calls take.
 */
#include "engine/ui/font.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <stb_truetype.h>

#include "engine/paths.h"
#include "engine/resources.h"

namespace engine::ui {

struct Font::Impl {
    std::vector<unsigned char> bytes;
    // Points into bytes once stbtt_InitFont has run, so bytes must not be resized or replaced
    // after that.
    stbtt_fontinfo info{};
    float emScale = 1.0f;  // font units to one em
    int ascent = 0, descent = 0, lineGap = 0;
    mutable std::mutex mutex;
    mutable std::unordered_map<uint32_t, int> glyphs;    // code point -> glyph index
    mutable std::unordered_map<uint32_t, int> advances;  // code point -> advance (font units)

    // Takes the mutex itself, so a caller that already holds it would deadlock. Index 0, for a
    // character the font lacks, is cached like the others.
    int Glyph(uint32_t cp) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = glyphs.find(cp);
        if (it != glyphs.end()) return it->second;
        int g = stbtt_FindGlyphIndex(&info, int(cp));
        glyphs.emplace(cp, g);
        return g;
    }
};

namespace {

// The name is checked before it becomes part of a path. Returns nullopt when neither place has the
// file.
std::optional<std::string> LocateFont(const std::string& name) {
    if (!IsSafeFileName(name, ".ttf")) return std::nullopt;
    if (auto f = Resources::Find("Fonts/" + name, {".ttf"})) return f;
    std::string sys = "/usr/share/fonts/truetype/dejavu/" + name + ".ttf";
    std::ifstream probe(sys, std::ios::binary);
    if (probe) return sys;
    return std::nullopt;
}

}  // namespace

Font::~Font() = default;

// The lock covers the loading as well, so two threads asking for the same new name load it once. A
// failure throws before the emplace, so nothing is cached and a later call tries again.
std::shared_ptr<const Font> Font::Get(const std::string& name) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<const Font>> cache;
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    auto file = LocateFont(name);
    if (!file) throw FontError("font '" + name + "' not found");
    std::ifstream in(*file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    bytes.shrink_to_fit();  // held for the life of the game: not the spare room the reading grew
    std::shared_ptr<Font> font(new Font());
    font->impl_ = std::make_unique<Impl>();
    font->name_ = name;
    font->file_ = *file;
    Impl& im = *font->impl_;
    im.bytes = std::move(bytes);
    // The offset lookup reads the first four bytes, hence the size test; a file that gave no bytes
    // ends here with -1 and throws.
    int offset = im.bytes.size() >= 4 ? stbtt_GetFontOffsetForIndex(im.bytes.data(), 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&im.info, im.bytes.data(), offset))
        throw FontError("font '" + name + "' (" + *file + ") is not a TrueType font");
    im.emScale = stbtt_ScaleForMappingEmToPixels(&im.info, 1.0f);
    stbtt_GetFontVMetrics(&im.info, &im.ascent, &im.descent, &im.lineGap);
    cache.emplace(name, font);
    return font;
}

float Font::Ascent(float size) const {
    return float(impl_->ascent) * impl_->emScale * size;
}
float Font::Descent(float size) const {
    return float(impl_->descent) * impl_->emScale * size;
}
float Font::LineHeight(float size) const {
    // Descent is negative, so subtracting it adds: ascent 1500, descent -500 and no gap at 2000
    // units per em give 2000 / 2000 * 20 = 20 at size 20.
    return float(impl_->ascent - impl_->descent + impl_->lineGap) * impl_->emScale * size;
}

float Font::Advance(uint32_t cp, float size) const {
    int adv;
    {
        // This lock ends before Glyph is called, since one thread cannot take a std::mutex twice.
        // Two threads may both miss and compute the same advance; emplace keeps the first.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto it = impl_->advances.find(cp);
        if (it != impl_->advances.end()) {
            adv = it->second;
            return float(adv) * impl_->emScale * size;
        }
    }
    int g = impl_->Glyph(cp);
    int lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, g, &adv, &lsb);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->advances.emplace(cp, adv);
    return float(adv) * impl_->emScale * size;
}

float Font::Kerning(uint32_t left, uint32_t right, float size) const {
    int k = stbtt_GetGlyphKernAdvance(&impl_->info, impl_->Glyph(left), impl_->Glyph(right));
    return float(k) * impl_->emScale * size;
}

bool Font::HasGlyph(uint32_t cp) const {
    return impl_->Glyph(cp) != 0;
}

Font::GlyphBitmap Font::Rasterize(uint32_t cp, float pixelSize) const {
    GlyphBitmap out;
    float scale = impl_->emScale * pixelSize;
    int g = impl_->Glyph(cp);
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBox(&impl_->info, g, scale, scale, &x0, &y0, &x1, &y1);
    out.width = std::max(0, x1 - x0);
    out.height = std::max(0, y1 - y0);
    out.xoff = x0;
    out.yoff = y0;
    // A glyph without an outline, such as a space, has an empty box: alpha stays empty and no
    // drawing is asked for.
    out.alpha.assign(size_t(out.width) * size_t(out.height), 0);
    if (out.width > 0 && out.height > 0)
        stbtt_MakeGlyphBitmap(&impl_->info, out.alpha.data(), out.width, out.height, out.width,
                              scale, scale, g);
    return out;
}

std::vector<uint32_t> DecodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= s.size()) {
                ok = false;
                break;
            }
            unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Six bits come in per continuation byte: E2 82 AC starts as 2, becomes 2 * 64 + 2 =
            // 130, then 130 * 64 + 44 = 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            // Moves on by one byte, so a good character after a broken sequence survives: E2 82 41
            // gives U+FFFD twice, then 'A'.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Smallest code point that needs this many extra bytes. C0 80 decodes to 0, below 0x80, so
        // the overlong pair becomes a single U+FFFD and is skipped whole.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

// The reverse of DecodeUtf8. Nothing here checks cp, so the caller must pass a valid code point.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace engine::ui
