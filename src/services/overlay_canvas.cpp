/*
 * Builds a canvas object that scales with the window from a 720 by 1280 reference and survives
 * scene loads; callers place it among other canvases by sorting order.
 */
#include "services/overlay_canvas.h"

#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace VintrelTools {

engine::GameObject* CreateOverlayCanvas(const std::string& name, int sortingOrder) {
    engine::GameObject* go = engine::GameObject::Create(name);
    go->AddComponent<engine::ui::RectTransform>();
    auto* scaler = go->AddComponent<engine::ui::CanvasScaler>();
    scaler->uiScaleMode = engine::ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = engine::Vec2(720.0f, 1280.0f);
    scaler->screenMatchMode = engine::ui::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
    // 0 matches on width alone: a 1080 by 1920 window gives 1080 / 720 = 1.5.
    scaler->matchWidthOrHeight = 0.0f;
    scaler->keepReferenceFrame = true;  // a landscape window shows the whole portrait frame
    go->AddComponent<engine::ui::Canvas>()->sortingOrder = sortingOrder;
    engine::DontDestroyOnLoad(go);
    return go;
}

}  // namespace VintrelTools
