#include "window/window_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/game_config.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/render/renderer.h"
#include "engine/settings.h"
#include "engine/ui/rect_transform.h"

namespace tavorix {

namespace fs = std::filesystem;
using nlohmann::json;

void PrepareWindowChild(const std::string& dir, unsigned seed, const std::string& contentServer) {
    MarkChildStarted(dir);
    {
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

bool Gold(Px p) {
    return p.r > 180 && p.g > 120 && p.b < 120 && p.r > p.b + 90;
}

}  // namespace tavorix
