#pragma once
// Animated GIF pictures (promotion icons): decoded with giflib into whole frames, and a player
// that shows them on an image in turn.
//
//   auto anim = DecodeGif(bytes);                 // throws GifError for a file that is not one
//   auto* p = go->AddComponent<GifPlayer>();
//   p->target = image; p->Load(path);             // loads and plays; false when it cannot
//
// Outside input: the picture size (at most 1024 x 1024) and the frame count (at most 300) are
// capped, and a frame that reaches outside the picture is refused.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/sprite.h"

namespace engine::ui {
class Image;
}

namespace VintrelTools {

class GifError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GifAnimation {
    int width = 0, height = 0;
    std::vector<engine::ui::SpritePtr> frames;
    std::vector<float> delays;  // seconds each frame stays
    float length() const {
        float t = 0;
        for (float d : delays) t += d;
        return t;
    }
};

GifAnimation DecodeGif(const std::vector<uint8_t>& bytes, const std::string& name = "gif");

class GifPlayer : public engine::Component {
public:
    engine::Ref<engine::ui::Image> target;
    // Called once, the first time a picture has loaded.
    std::function<void()> onLoaded;

    bool Load(const std::string& path);
    void Play(GifAnimation anim);
    void Stop();
    void Clear();
    bool loaded() const { return !anim_.frames.empty(); }
    int frameIndex() const { return frame_; }
    const GifAnimation& animation() const { return anim_; }

    void Update() override;

private:
    GifAnimation anim_;
    int frame_ = 0;
    float shown_ = 0;
    bool playing_ = false;
};

}  // namespace VintrelTools
