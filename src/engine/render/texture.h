#pragma once
// Textures: pixels kept on the CPU (the renderer uploads them when it first draws one and again
// whenever the pixels change). They come from image files under the resource root or from pixels
// the game generates, and are shared by name.
//
// Most are RGBA8. A coverage texture (TextureFormat::Coverage, one byte a pixel) is white with
// the byte as its alpha: the glyph atlas, a quarter of the memory of the same picture in RGBA.
//
// A texture may be painted when first needed (drawn, or its pixels read): of the many tile
// palettes made when the assets load, a run draws a few.
//
// A picture drawn into bit by bit says which rectangle it touched (EditPixels(rect)); the
// texture keeps the last few such changes, so a renderer holding an older version uploads only
// the rectangle that changed since (ChangedSince), not the whole picture.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

class TextureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TextureFilter { Linear, Nearest };
enum class TextureWrap { Clamp, Repeat };
enum class TextureFormat {
    Rgba8,     // four bytes a pixel: red, green, blue, alpha
    Coverage,  // one byte a pixel: white, the byte its alpha
};

// A rectangle of pixels, y from the top. Empty when width or height is 0.
struct TextureRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const TextureRect&) const = default;
};

class Texture {
public:
    // Pixels are RGBA8 (or one byte each for Coverage), rows from the top of the picture down.
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgba,
            TextureFormat format = TextureFormat::Rgba8);
    // Painted on first use: the painter gives the pixels as above and must not fail (check what
    // it paints from before). It runs once, on whichever thread first needs the pixels.
    using Painter = std::function<std::vector<uint8_t>()>;
    Texture(std::string name, int width, int height, Painter painter,
            TextureFormat format = TextureFormat::Rgba8);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    int bytesPerPixel() const { return format_ == TextureFormat::Coverage ? 1 : 4; }
    const std::vector<uint8_t>& pixels() const;
    // False while a texture painted on first use has not been needed yet.
    bool painted() const;
    // Replaces the pixels (the size may change, the format stays); bumps version().
    void SetPixels(int width, int height, std::vector<uint8_t> rgba);
    // The pixels to change in place (same size), for a picture drawn into bit by bit (the glyph
    // atlas) that should not be held twice; bumps version(), so the renderer uploads them again
    // at its next draw: the rectangle given (clipped to the picture), or all of it without one.
    std::vector<uint8_t>& EditPixels();
    std::vector<uint8_t>& EditPixels(TextureRect changed);
    // Changes with every change of the pixels (unique across textures), so a renderer knows
    // when to upload again.
    uint64_t version() const { return version_; }
    // What changed since the texture was at `version`: the smallest rectangle holding every
    // change after it (empty when it is the current version). Nothing when that is not known
    // (a version of another texture or from before a replacement, or too many changes ago):
    // then all of it is to be taken as changed, and its size may be another.
    std::optional<TextureRect> ChangedSince(uint64_t version) const;
    // The pixel at (x, y), y from the top, as 0xRRGGBBAA.
    uint32_t PixelAt(int x, int y) const;
    // True when each row of pixels is all one colour (a plain colour, a gradient from top to
    // bottom): wrapped round a cylinder, such a picture looks the same however many segments go
    // round it. Worked out once per version of the pixels.
    bool RowsAreUniform() const;

    TextureFilter filter = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::Clamp;

    // Decodes a PNG/JPEG/BMP/TGA file; throws TextureError naming the file on failure.
    static std::shared_ptr<Texture> LoadFile(const std::string& path, const std::string& name);
    static std::shared_ptr<Texture> Decode(const std::vector<uint8_t>& bytes,
                                           const std::string& name);

private:
    struct Change {
        uint64_t version;  // the version this change made
        TextureRect rect;
    };
    // Enough for the glyphs of a few frames of new text between two draws.
    static constexpr size_t kKeptChanges = 64;

    void Paint() const;

    std::string name_;
    int width_ = 0, height_ = 0;
    TextureFormat format_ = TextureFormat::Rgba8;
    mutable std::vector<uint8_t> pixels_;
    mutable Painter painter_;
    mutable std::once_flag paintOnce_;
    mutable std::atomic<bool> painted_{false};
    uint64_t version_ = 0;
    mutable uint64_t uniformRowsOf_ = ~uint64_t(0);  // the version rowsUniform_ was found for
    mutable bool rowsUniform_ = false;
    // The pixels at version base_ with changes_ applied in order are the pixels now.
    uint64_t base_ = 0;
    std::vector<Change> changes_;
};

// Shared textures by name.
class Textures {
public:
    // A registered texture, else the image under the resource root with that resource path
    // (".png", ".jpg", ".jpeg", ".bmp", ".tga" tried in order), loaded once and kept.
    // Null (with an error line) when there is neither or the file is damaged.
    static std::shared_ptr<Texture> Get(const std::string& name);
    // Registers (or replaces) generated pixels under a name and returns the texture.
    static std::shared_ptr<Texture> Register(const std::string& name, int width, int height,
                                             std::vector<uint8_t> rgba);
    static void Register(std::shared_ptr<Texture> texture);
    static bool Has(const std::string& name);
    static void Remove(const std::string& name);
    static void Clear();
    // A 1x1 opaque white texture, the stand-in for "no base map".
    static std::shared_ptr<Texture> White();
};

}  // namespace engine
