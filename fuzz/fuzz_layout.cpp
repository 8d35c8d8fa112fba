// A panel layout (JSON widget tree) built under a canvas and laid out for one frame. A bad layout
// fails with LayoutError naming the file and the widget; any other exception escaping is a fault.
#include "engine/build_paths.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/sprite.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
    engine::Screen::SetSize(540, 960);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine::ui;
    engine::World::Reset();
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<CanvasScaler>()->referenceResolution = engine::Vec2(720, 1280);
    canvas->AddComponent<Canvas>();
    try {
        BuildLayoutFromText(fuzzutil::Text(data, size), "Fuzz.json", canvas);
        engine::World::Get().Frame(1.0 / 60);
    } catch (const LayoutError&) {
    } catch (const SpriteError&) {  // a sprite the layout names is drawn from the catalogue
    } catch (const std::exception& e) {
        fuzzutil::Fault(e.what());
    }
    return 0;
}
