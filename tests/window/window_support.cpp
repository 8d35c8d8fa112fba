/*
 * Supports tests that play the game in a child process and judge its window from the parent. The
 * child gets its settings, resource root, data folder and random seed, then reports widget and
 * tile positions as JSON and saves frames as PNG. The parent loads a frame, samples pixels at
 * reported positions and compares them by simple RGB differences.
 */
#include "window/window_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/game_config.h"
#include "engine/core/game_object.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "engine/settings.h"
#include "engine/ui/rect_transform.h"
#include "gameplay/block.h"

namespace tavorix {

namespace fs = std::filesystem;
using nlohmann::json;

void PrepareWindowChild(const std::string& dir, unsigned seed, const std::string& contentServer) {
    MarkChildStarted(dir);
    {
        // The changed settings are written and closed within this block, so the Load below reads a
        // complete file. The folder dir has to exist already, because an ofstream does not create
        // it.
        std::ifstream in(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        json j = json::parse(in);
        j[GameConfig::kContentServerSetting] = contentServer;
        std::ofstream(dir + "/settings.json") << j.dump();
    }
    engine::Settings::Load(dir + "/settings.json");
    engine::SetResourceRoot(std::string(TAVORIX_TEST_BUILD_DIR) + "/resources");
    fs::create_directories(dir + "/data");
    engine::SetDataDir(dir + "/data");
    GameConfig::ResetPersistentPaths();
    engine::Random::Seed(seed);
}

json ScreenRect(engine::GameObject* g) {
    auto* rt = g ? engine::ui::RectOf(g) : nullptr;
    if (!rt) return nullptr;
    const auto r = rt->ScreenBounds();
    return {{"x", r.x}, {"y", r.y}, {"w", r.width}, {"h", r.height}};
}

// Where a tile's top face shows on the screen and the colour its texture gives it there.
json TileFacts(Block* tile, const engine::Camera& cam, bool real) {
    for (auto* r : tile->gameObject()->GetComponentsInChildren<engine::MeshRenderer>(false)) {
        // The first renderer that gets past this test supplies all the facts; the star and
        // renderers lacking a mesh or material are passed over.
        if (r->gameObject()->name() == "star" || !r->mesh() || !r->sharedMaterial()) continue;
        const engine::Mesh& m = *r->mesh();
        const engine::Vec3 c = (m.boundsMin + m.boundsMax) * 0.5f;
        const engine::Vec3 top = engine::Vec3(r->transform().LocalToWorldMatrix() *
                                              engine::Vec4(c.x, m.boundsMax.y, c.z, 1.0f));
        const engine::Vec3 s = cam.WorldToScreenPoint(top);
        const auto side = [&](float x) {
            return cam.WorldToScreenPoint(engine::Vec3(r->transform().LocalToWorldMatrix() *
                                                       engine::Vec4(x, m.boundsMax.y, c.z, 1.0f)));
        };
        // The left and right edges are projected separately, so the width is in screen units and
        // shrinks with perspective.
        const float width = std::abs(side(m.boundsMax.x).x - side(m.boundsMin.x).x);
        const engine::Material& mat = *r->sharedMaterial();
        engine::Vec4 col = mat.baseColor;
        if (mat.baseMap) {
            // One texel from the middle of the texture stands for the whole face. Red sits in the
            // highest byte and the lowest is ignored: 0xFF8000FF gives 1.0, 0.502 and 0.0, which
            // then scale baseColor.
            const uint32_t p =
                mat.baseMap->PixelAt(mat.baseMap->width() / 2, mat.baseMap->height() / 2);
            col *= engine::Vec4(float(p >> 24) / 255.0f, float((p >> 16) & 255) / 255.0f,
                                float((p >> 8) & 255) / 255.0f, 1.0f);
        }
        return {{"x", s.x},
                {"y", s.y},
                {"depth", s.z},
                {"width", width},
                {"color", {col.r, col.g, col.b}},
                {"real", real},
                {"change", tile->IsChangeColorBlock}};
    }
    return nullptr;
}

bool SaveFrame(const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    engine::Renderer* r = engine::Renderer::Current();
    return r && r->ReadPixels(w, h, px) && engine::WritePng(path, w, h, px);
}

std::shared_ptr<engine::Texture> LoadFrame(const XvfbChild& child, const std::string& name,
                                           const std::string& keptAs) {
    return engine::Texture::LoadFile(child.Kept(name, keptAs), name);
}

Px At(const engine::Texture& t, float x, float y) {
    const uint32_t p = t.PixelAt(int(x), int(y));
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}

// A half of 3 averages 49 samples, with fractions cut off. It must not be negative, or n stays 0
// and the division fails.
Px Mean(const engine::Texture& t, float cx, float cy, int half) {
    long s[3] = {0, 0, 0};
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const Px p = At(t, cx + float(dx), cy + float(dy));
            s[0] += p.r;
            s[1] += p.g;
            s[2] += p.b;
            ++n;
        }
    return {int(s[0] / n), int(s[1] / n), int(s[2] / n)};
}

int Distance(Px a, Px b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// All four limits must hold: (230, 180, 60) passes, while (185, 130, 100) fails only the last one,
// as 185 is not above 190.
bool Gold(Px p) {
    return p.r > 180 && p.g > 120 && p.b < 120 && p.r > p.b + 90;
}

}  // namespace tavorix
