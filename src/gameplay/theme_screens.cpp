/*
 * Lends the theme screen its view of the game: ThemeScreenLooks fills a Looks with callbacks,
 * which look up the game manager or the resources when they are called rather than when they are
 * made. Card pictures are painted pixel by pixel into RGBA buffers, from a scene's sky and tile or
 * from a ball texture, and then become sprites. Preview models are fresh copies of the game's
 * templates, handed over inactive for the caller to switch on.
 */
#include "gameplay/theme_screens.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/particle_system.h"
#include "engine/render/trail_renderer.h"
#include "events/event_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "ui/theme_panel.h"

namespace tavorix {

namespace {

engine::GameObject* MakePreviewModel(bool figure) {
    GameManager* gm = GameManager::Instance();
    if (!gm) return nullptr;
    const TemplatePtr& tpl = figure ? gm->kidTemplate : gm->ballTemplate;
    if (!tpl) return nullptr;
    engine::GameObject* go = tpl->Instantiate(nullptr);
    // The preview turns in one place: a trail or a tail would only smear behind it.
    std::vector<engine::GameObject*> off;
    for (auto* t : go->GetComponentsInChildren<engine::TrailRenderer>(true))
        off.push_back(t->gameObject());
    for (auto* p : go->GetComponentsInChildren<engine::ParticleSystem>(true))
        off.push_back(p->gameObject());
    // Children switched off here stay off when the caller activates the model. The root is
    // skipped, since its own flag is the one that shows or hides the whole copy.
    for (engine::GameObject* g : off)
        if (g != go) g->SetActive(false);
    if (engine::GameObject* fx = go->Find("removeEffect")) fx->SetActive(false);
    go->SetActive(false);
    return go;
}

engine::ui::SpritePtr ScenePicture(const SceneAsset& s) {
    const auto& sky = s.daySprite;
    if (!sky || sky->width() <= 0 || sky->height() <= 0) return nullptr;
    // The sky, with a strip of the theme's tile along the bottom.
    const int w = 96, h = 96;
    std::vector<uint8_t> px(size_t(w * h * 4));
    const auto tile = s.blockColor.colorsGroup1[2];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c;
            if (y >= h * 3 / 4 && tile && tile->width() > 0) {
                // Nearest-pixel sampling: the strip is rows 72 to 95, so with a tile 48 pixels
                // high row 84 reads tile row 12 * 48 / 24 = 24. Multiplying before dividing keeps
                // the precision.
                c = tile->PixelAt(x * tile->width() / w,
                                  (y - h * 3 / 4) * tile->height() / (h / 4));
            } else {
                c = sky->PixelAt(x * sky->width() / w, y * sky->height() / h);
            }
            uint8_t* o = &px[size_t((y * w + x) * 4)];
            // The first channel sits in the top byte of the packed colour. The lowest byte is
            // dropped, so the card is opaque.
            o[0] = uint8_t(c >> 24);
            o[1] = uint8_t(c >> 16);
            o[2] = uint8_t(c >> 8);
            o[3] = 255;
        }
    return engine::ui::CreateSprite("theme_card_" + std::to_string(s.index), w, h, std::move(px));
}

}  // namespace

engine::ui::SpritePtr BallDiscSprite(const engine::Texture& tex, int size) {
    if (tex.width() <= 0 || tex.height() <= 0 || size <= 0) return nullptr;
    std::vector<uint8_t> px(size_t(size * size * 4), 0);
    const float r = float(size) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Pixel centres map to -1..1: at size 96, column 0 gives -0.99 and column 48 gives
            // 0.01.
            const float dx = (float(x) + 0.5f - r) / r, dy = (float(y) + 0.5f - r) / r;
            const float d2 = dx * dx + dy * dy;
            // Pixels outside the circle keep the zero fill and stay transparent.
            if (d2 > 1.0f) continue;
            // The texture wrapped round a sphere seen from the front.
            const float dz = std::sqrt(1.0f - d2);
            // Both angles run from -90 to 90 degrees, so the whole texture covers the visible
            // half. u and v can reach 1, which the min below brings back to the last pixel.
            const float u = 0.5f + std::atan2(dx, dz) / 3.14159265f;
            const float v = 0.5f + std::asin(std::clamp(dy, -1.0f, 1.0f)) / 3.14159265f;
            const uint32_t c =
                tex.PixelAt(std::min(int(u * float(tex.width())), tex.width() - 1),
                            std::min(int(v * float(tex.height())), tex.height() - 1));
            // The centre gets 0.35 + 0.75 * 0.7 = 0.875. Towards the top left the light passes 1,
            // hence the clamp of each channel to 255.
            const float light =
                std::clamp(0.35f + 0.75f * (-0.5f * dx - 0.5f * dy + 0.7f * dz), 0.0f, 1.25f);
            // The distance to the rim in pixels, capped at 1, softens the outline: half a pixel
            // inside gives alpha 127.
            const float edge = std::clamp((1.0f - std::sqrt(d2)) * r, 0.0f, 1.0f);
            uint8_t* o = &px[size_t((y * size + x) * 4)];
            for (int k = 0; k < 3; ++k)
                o[k] = uint8_t(std::clamp(float((c >> (24 - 8 * k)) & 255) * light, 0.0f, 255.0f));
            o[3] = uint8_t(255.0f * edge);
        }
    return engine::ui::CreateSprite("ball_disc_" + tex.name(), size, size, std::move(px));
}

ThemePanel::Looks ThemeScreenLooks() {
    ThemePanel::Looks l;
    l.currentScene = [] {
        GameManager* gm = GameManager::Instance();
        return gm ? gm->CurrentSceneIndex() : 0;
    };
    l.dressScene = [](int id) {
        if (GameManager* gm = GameManager::Instance()) gm->LoadSceneObj(id);
    };
    l.makeModel = MakePreviewModel;
    l.ballTexture = [](int set, int k) -> std::shared_ptr<engine::Texture> {
        std::shared_ptr<GameResources> r = GameResources::Get();
        if (!r || set < 0 || set >= int(r->ballColors.size()) || k < 0 || k > 2) return nullptr;
        return r->ballColors[size_t(set)].colorsGroup1[size_t(k)];
    };
    l.cardPicture = [](int id, bool isBall) -> engine::ui::SpritePtr {
        std::shared_ptr<GameResources> r = GameResources::Get();
        if (!r) return nullptr;
        if (!isBall) {
            const SceneAsset* s = r->Scene(id);
            return s ? ScenePicture(*s) : nullptr;
        }
        const BallColor* c = r->BallColorOf(id);
        const auto& tex = c ? c->colorsGroup1[2] : nullptr;
        return tex ? BallDiscSprite(*tex, 96) : nullptr;
    };
    return l;
}

}  // namespace tavorix
