#include "engine/render/texture.h"

#include <stb_image.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "engine/log.h"
#include "engine/resources.h"

namespace engine {

namespace {
// Versions are unique across all textures, so a renderer can tell a new picture from an old one
// even when it lands at the old one's address.
std::atomic<uint64_t> g_nextVersion{1};
}  // namespace

Texture::Texture(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : name_(std::move(name)) {
    SetPixels(width, height, std::move(rgba));
}

void Texture::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        throw TextureError("texture '" + name_ + "': " + std::to_string(rgba.size()) +
                           " bytes do not make " + std::to_string(width) + "x" +
                           std::to_string(height) + " RGBA pixels");
    width_ = width;
    height_ = height;
    pixels_ = std::move(rgba);
    version_ = g_nextVersion.fetch_add(1);
}

std::vector<uint8_t>& Texture::EditPixels() {
    version_ = g_nextVersion.fetch_add(1);
    return pixels_;
}

uint32_t Texture::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::shared_ptr<Texture> Texture::Decode(const std::vector<uint8_t>& bytes,
                                         const std::string& name) {
    int w = 0, h = 0, n = 0;
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        throw TextureError("texture '" + name + "': empty or oversized image data");
    unsigned char* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!data) {
        const char* why = stbi_failure_reason();
        throw TextureError("texture '" + name + "': cannot decode image (" +
                           (why ? why : "unknown reason") + ")");
    }
    std::vector<uint8_t> px(data, data + size_t(w) * size_t(h) * 4);
    stbi_image_free(data);
    return std::make_shared<Texture>(name, w, h, std::move(px));
}

std::shared_ptr<Texture> Texture::LoadFile(const std::string& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TextureError("texture '" + name + "': cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    try {
        return Decode(bytes, name);
    } catch (const TextureError& e) {
        throw TextureError(std::string(e.what()) + " in " + path);
    }
}

namespace {
struct Registry {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Texture>> byName;
};
Registry& Reg() {
    static Registry r;
    return r;
}
}  // namespace

std::shared_ptr<Texture> Textures::Get(const std::string& name) {
    auto& r = Reg();
    {
        std::lock_guard lock(r.mu);
        auto it = r.byName.find(name);
        if (it != r.byName.end()) return it->second;
    }
    auto file = Resources::Find(name, {".png", ".jpg", ".jpeg", ".bmp", ".tga"});
    if (!file) {
        LogErrorF("texture not found: ", name);
        return nullptr;
    }
    std::shared_ptr<Texture> tex;
    try {
        tex = Texture::LoadFile(*file, name);
    } catch (const TextureError& e) {
        LogError(e.what());
        return nullptr;
    }
    std::lock_guard lock(r.mu);
    r.byName[name] = tex;
    return tex;
}

std::shared_ptr<Texture> Textures::Register(const std::string& name, int width, int height,
                                            std::vector<uint8_t> rgba) {
    auto tex = std::make_shared<Texture>(name, width, height, std::move(rgba));
    Register(tex);
    return tex;
}

void Textures::Register(std::shared_ptr<Texture> texture) {
    if (!texture) return;
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    r.byName[texture->name()] = std::move(texture);
}

bool Textures::Has(const std::string& name) {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    return r.byName.count(name) != 0;
}

void Textures::Remove(const std::string& name) {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    r.byName.erase(name);
}

void Textures::Clear() {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    r.byName.clear();
}

std::shared_ptr<Texture> Textures::White() {
    static auto white =
        std::make_shared<Texture>("__white", 1, 1, std::vector<uint8_t>{255, 255, 255, 255});
    return white;
}

}  // namespace engine
