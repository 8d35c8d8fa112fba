#pragma once
// Video clips as frame sequences, and the player that shows them on an image.
//
// A clip is a resource folder: "<path>/clip.json" ({"fps": 10, "frames": 150, "audio":
// "Video/HouseAd/sound"}; audio optional) beside the frames "<path>/frame_000.png" ... Frames
// are decoded when first shown and kept.
//
//   auto clip = engine::VideoClip::Load("Video/HouseAd");   // throws VideoError
//   auto* p = go->AddComponent<engine::VideoPlayer>();
//   p->target = image;            // the frame at time() is put on it every frame
//   p->SetClip(clip); p->Play();
//
// Time runs in unscaled seconds (a video plays over a paused game) and stops at the clip's end;
// the sound follows play, pause, resume and seek through an AudioSource on the same object.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/sprite.h"

namespace engine {

class AudioClip;
class AudioSource;
namespace ui {
class Image;
}

class VideoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VideoClip {
public:
    static std::shared_ptr<VideoClip> Load(const std::string& resourcePath);
    // A clip from frames made in memory (tests, generated clips).
    static std::shared_ptr<VideoClip> FromFrames(std::vector<ui::SpritePtr> frames, double fps,
                                                 std::shared_ptr<AudioClip> audio = nullptr);

    double fps() const { return fps_; }
    int frameCount() const { return frameCount_; }
    double length() const { return fps_ > 0 ? frameCount_ / fps_ : 0.0; }
    // The frame shown at a time (clamped to the clip); null when it cannot be decoded (logged
    // once).
    ui::SpritePtr FrameAt(double seconds);
    const std::shared_ptr<AudioClip>& audio() const { return audio_; }

private:
    std::string path_;
    double fps_ = 0;
    int frameCount_ = 0;
    std::vector<ui::SpritePtr> frames_;
    std::vector<bool> failed_;
    std::shared_ptr<AudioClip> audio_;
};

class VideoPlayer : public Component {
public:
    Ref<ui::Image> target;

    void SetClip(std::shared_ptr<VideoClip> clip);
    const std::shared_ptr<VideoClip>& clip() const { return clip_; }
    void Play();
    void Pause();
    void Stop();
    bool isPlaying() const { return playing_; }
    double time() const { return time_; }
    void SetTime(double seconds);
    double length() const { return clip_ ? clip_->length() : 0.0; }

    void Update() override;

private:
    void ShowFrame();
    AudioSource* Sound();
    std::shared_ptr<VideoClip> clip_;
    double time_ = 0;
    bool playing_ = false;
};

}  // namespace engine
