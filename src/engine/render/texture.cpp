/*
 * Holds texture pixels with a version and a short log of edited rectangles, and the table that
 * shares textures by name. Pixels arrive at once or from a painter run on first need; replacing
 * them or opening them for editing takes a fresh version from one global counter. ChangedSince
 * turns the log into the area a renderer must upload again. The name table has its own lock, while
 * a texture's pixels, version and log have none, so edits need a single thread at a time.
 */
#include "engine/render/texture.h"

#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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

Texture::Texture(std::string name, int width, int height, std::vector<uint8_t> rgba,
                 TextureFormat format)
    : name_(std::move(name)), format_(format) {
    SetPixels(width, height, std::move(rgba));
}

Texture::Texture(std::string name, int width, int height, Painter painter, TextureFormat format)
    : name_(std::move(name)), format_(format) {
    // The painter's output can only be checked when it runs, so the size and the painter itself
    // are checked here, while throwing still reaches the caller.
    if (width <= 0 || height <= 0 || !painter)
        throw TextureError("texture '" + name_ + "': nothing to paint " + std::to_string(width) +
                           "x" + std::to_string(height) + " pixels with");
    width_ = width;
    height_ = height;
    painter_ = std::move(painter);
    // The version is given before painting and Paint does not change it, because the pixels count
    // as having been these all along.
    version_ = g_nextVersion.fetch_add(1);
    base_ = version_;
}

void Texture::Paint() const {
    // The once flag makes a second thread wait until the first has filled pixels_, so no caller
    // reads a half-painted picture.
    std::call_once(paintOnce_, [this] {
        if (!painter_) return;
        std::vector<uint8_t> px = painter_();
        const size_t want = size_t(width_) * size_t(height_) * size_t(bytesPerPixel());
        if (px.size() != want) {
            LogErrorF("texture '", name_, "': painted ", px.size(), " bytes, not ", want,
                      "; left transparent");
            // Readers index by width and height, so a wrong-sized result is replaced by zeros of
            // the right size; this path logs rather than throws, as it can run inside a plain
            // read.
            px.assign(want, 0);
        }
        pixels_ = std::move(px);
        // Dropping the painter frees whatever it captured.
        painter_ = nullptr;
        painted_ = true;
    });
}

const std::vector<uint8_t>& Texture::pixels() const {
    Paint();
    return pixels_;
}

bool Texture::painted() const {
    return painted_;
}

void Texture::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    const size_t bpp = size_t(bytesPerPixel());
    // Checked before any member changes, so a throw leaves the old picture whole.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * bpp)
        throw TextureError("texture '" + name_ + "': " + std::to_string(rgba.size()) +
                           " bytes do not make " + std::to_string(width) + "x" +
                           std::to_string(height) + (bpp == 1 ? " coverage" : " RGBA") + " pixels");
    // New pixels over a picture not painted yet: the painter is not wanted any more.
    std::call_once(paintOnce_, [] {});
    painter_ = nullptr;
    painted_ = true;
    width_ = width;
    height_ = height;
    pixels_ = std::move(rgba);
    version_ = g_nextVersion.fetch_add(1);
    // Moving the base here and emptying the log makes ChangedSince answer "not known" for older
    // versions, which is right because the size may differ.
    base_ = version_;
    changes_.clear();
}

std::vector<uint8_t>& Texture::EditPixels() {
    return EditPixels({0, 0, width_, height_});
}

std::vector<uint8_t>& Texture::EditPixels(TextureRect r) {
    // Painting comes first: a painter run later would overwrite the edit.
    Paint();
    // Both edges are clamped separately, so a part outside is cut off and not shifted: x -3 with
    // width 10 becomes 0 to 7.
    const int x0 = std::clamp(r.x, 0, width_), y0 = std::clamp(r.y, 0, height_);
    const int x1 = std::clamp(r.x + std::max(r.width, 0), 0, width_);
    const int y1 = std::clamp(r.y + std::max(r.height, 0), 0, height_);
    // The version rises before the caller has written anything, so the writing must be finished
    // before the next upload.
    version_ = g_nextVersion.fetch_add(1);
    if (changes_.size() == kKeptChanges) {
        // The oldest change is forgotten: the versions before it can no longer be caught up.
        base_ = changes_.front().version;
        changes_.erase(changes_.begin());
    }
    // Stored even when clipping left it empty, so that this version can still be found in the log.
    changes_.push_back({version_, {x0, y0, x1 - x0, y1 - y0}});
    return pixels_;
}

std::optional<TextureRect> Texture::ChangedSince(uint64_t version) const {
    // An empty rectangle means nothing to upload, unlike nullopt, which means take everything.
    if (version == version_) return TextureRect{};
    size_t from = 0;
    if (version != base_) {
        auto it = std::find_if(changes_.begin(), changes_.end(),
                               [&](const Change& c) { return c.version == version; });
        if (it == changes_.end()) return std::nullopt;
        // The entry found is already in the caller's copy, so the union starts after it. With base
        // 10 and changes 11 and 12, asking since 11 looks at 12 alone, and asking since 10 looks
        // at both.
        from = size_t(it - changes_.begin()) + 1;
    }
    // Starts inside out, so the first non-empty change sets all four edges, and with none the test
    // below yields an empty rectangle.
    int x0 = width_, y0 = height_, x1 = 0, y1 = 0;
    for (size_t i = from; i < changes_.size(); ++i) {
        const TextureRect& r = changes_[i].rect;
        if (r.empty()) continue;
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    if (x1 <= x0 || y1 <= y0) return TextureRect{};
    return TextureRect{x0, y0, x1 - x0, y1 - y0};
}

uint32_t Texture::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    Paint();
    const size_t at = size_t(y) * size_t(width_) + size_t(x);
    // White in the upper three bytes, coverage in the alpha byte: coverage 0x80 reads as
    // 0xFFFFFF80.
    if (format_ == TextureFormat::Coverage) return 0xFFFFFF00u | pixels_[at];
    const uint8_t* p = &pixels_[at * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool Texture::RowsAreUniform() const {
    // The initial marker is the largest 64-bit number, which the counter does not reach in
    // practice, so the first call does the work.
    if (uniformRowsOf_ == version_) return rowsUniform_;
    Paint();
    const size_t bpp = size_t(bytesPerPixel()), row = size_t(width_) * bpp;
    bool uniform = true;
    for (int y = 0; y < height_ && uniform; ++y) {
        // Each pixel is compared with the first of its row, and rows are not compared with each
        // other; a picture one pixel wide is therefore uniform.
        const uint8_t* r = &pixels_[size_t(y) * row];
        for (size_t x = bpp; x < row && uniform; x += bpp)
            uniform = std::memcmp(r, r + x, bpp) == 0;
    }
    rowsUniform_ = uniform;
    uniformRowsOf_ = version_;
    return uniform;
}

std::shared_ptr<Texture> Texture::Decode(const std::vector<uint8_t>& bytes,
                                         const std::string& name) {
    int w = 0, h = 0, n = 0;
    // The decoder takes the length as an int, so larger data must be refused before the cast.
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        throw TextureError("texture '" + name + "': empty or oversized image data");
    // The last argument asks for four channels whatever the file holds, so the copy below can
    // count on w * h * 4 bytes.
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
        // Decode knows only the name, so the path is added here.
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
        // Held for the lookup and again for the insert, but not while the file is read and
        // decoded, so a slow load does not block other names. A failed load stores nothing, and
        // the next call tries again.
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
    // The move is only a cast until the assignment runs, so name() is still read from a valid
    // pointer.
    r.byName[texture->name()] = std::move(texture);
}

bool Textures::Has(const std::string& name) {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    return r.byName.count(name) != 0;
}

void Textures::Remove(const std::string& name) {
    // Only the table's share is dropped; holders of the pointer keep a working texture.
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
