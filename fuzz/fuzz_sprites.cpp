// The sprite catalogue ("UI/sprites"): procedural sprite definitions, read and then drawn at a
// small size. A bad catalogue fails with SpriteError naming the file, the sprite and the layer;
// any other exception escaping is a fault.
#include "engine/paths.h"
#include "engine/ui/sprite.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    engine::SetResourceRoot(fuzzutil::Scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine::ui;
    fuzzutil::WriteScratch("UI/sprites.json", fuzzutil::Text(data, size));
    SpriteCatalog::Reload();
    try {
        int drawn = 0;
        for (const std::string& name : SpriteCatalog::Names()) {
            if (++drawn > 6) break;  // a few are enough to reach every kind of layer
            (void)RasterizeSprite(name, 12, 12);
        }
    } catch (const SpriteError&) {
    } catch (const std::exception& e) {
        fuzzutil::Fault(e.what());
    }
    return 0;
}
