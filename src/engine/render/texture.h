#pragma once
// Textures: RGBA8 pixels kept on the CPU (the renderer uploads them when it first draws one and
// again whenever the pixels change). They come from image files under the resource root or from
// pixels the game generates, and are shared by name.
#include <cstdint>
#include <memory>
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

class Texture {
public:
    // Pixels are RGBA8, rows from the top of the picture down.
    Texture(std::string name, int width, int height, std::vector<uint8_t> rgba);

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Replaces the pixels (the size may change); bumps version().
    void SetPixels(int width, int height, std::vector<uint8_t> rgba);
    // The pixels to change in place (same size), for a picture drawn into bit by bit (the glyph
    // atlas) that should not be held twice; bumps version(), so the renderer uploads them again
    // at its next draw.
    std::vector<uint8_t>& EditPixels();
    // Changes with every change of the pixels (unique across textures), so a renderer knows
    // when to upload again.
    uint64_t version() const { return version_; }
    // The pixel at (x, y), y from the top, as 0xRRGGBBAA.
    uint32_t PixelAt(int x, int y) const;

    TextureFilter filter = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::Clamp;

    // Decodes a PNG/JPEG/BMP/TGA file; throws TextureError naming the file on failure.
    static std::shared_ptr<Texture> LoadFile(const std::string& path, const std::string& name);
    static std::shared_ptr<Texture> Decode(const std::vector<uint8_t>& bytes,
                                           const std::string& name);

private:
    std::string name_;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    uint64_t version_ = 0;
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
