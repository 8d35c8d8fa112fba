/*
 * Loads or wraps a sequence of frames and plays it on an image. VideoClip turns a time into a
 * sprite and fills its frame cache on demand. VideoPlayer advances time_ in Update, shows the
 * clip's frame for it, and drives an AudioSource when play state or position changes. Picture time
 * is counted from frame deltas, not read back from the sound.
 */
#include "engine/video/video_player.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/resources.h"
#include "engine/ui/graphic.h"

namespace engine {

std::shared_ptr<VideoClip> VideoClip::Load(const std::string& resourcePath) {
    const auto text = Resources::LoadText(resourcePath + "/clip");
    if (!text) throw VideoError("video '" + resourcePath + "': no clip.json");
    auto clip = std::make_shared<VideoClip>();
    clip->path_ = resourcePath;
    try {
        const auto j = nlohmann::json::parse(*text);
        clip->fps_ = j.at("fps").get<double>();
        clip->frameCount_ = j.at("frames").get<int>();
        if (j.contains("audio")) {
            const std::string audio = j.at("audio").get<std::string>();
            // A sound that fails to load leaves a silent clip, while an audio entry of the wrong
            // type still makes the whole load fail.
            try {
                clip->audio_ = AudioClip::Load(audio);
            } catch (const std::exception& e) {
                LogErrorF("video '", resourcePath, "': no sound (", e.what(), ")");
            }
        }
    } catch (const nlohmann::json::exception& e) {
        throw VideoError("video '" + resourcePath + "': bad clip.json (" + e.what() + ")");
    }
    // Checked before the vectors are sized from the count. The negated form also rejects a NaN
    // rate.
    if (!(clip->fps_ > 0 && clip->fps_ <= 120) || clip->frameCount_ <= 0 ||
        clip->frameCount_ > 100000)
        throw VideoError("video '" + resourcePath + "': fps or frame count out of range");
    clip->frames_.resize(size_t(clip->frameCount_));
    clip->failed_.assign(size_t(clip->frameCount_), false);
    return clip;
}

std::shared_ptr<VideoClip> VideoClip::FromFrames(std::vector<ui::SpritePtr> frames, double fps,
                                                 std::shared_ptr<AudioClip> audio) {
    if (frames.empty() || !(fps > 0)) throw VideoError("video: no frames or no frame rate");
    auto clip = std::make_shared<VideoClip>();
    clip->path_ = "(memory)";
    clip->fps_ = fps;
    clip->frameCount_ = int(frames.size());
    clip->frames_ = std::move(frames);
    clip->failed_.assign(clip->frames_.size(), false);
    clip->audio_ = std::move(audio);
    return clip;
}

ui::SpritePtr VideoClip::FrameAt(double seconds) {
    if (frameCount_ <= 0) return nullptr;
    // At 10 fps, 1.25 s gives 12.5 and so frame 12. A time equal to the length gives an index one
    // past the end, which the clamp turns into the last frame.
    const int i = std::clamp(int(std::floor(seconds * fps_)), 0, frameCount_ - 1);
    if (frames_[size_t(i)] || failed_[size_t(i)]) return frames_[size_t(i)];
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%03d", i);
    const std::string res = path_ + name;
    try {
        const auto file = Resources::Find(res, {".png"});
        if (!file) throw TextureError("missing");
        auto tex = Texture::LoadFile(*file, res);
        std::vector<uint8_t> px = tex->pixels();
        frames_[size_t(i)] = ui::CreateSprite(res, tex->width(), tex->height(), std::move(px));
    } catch (const std::exception& e) {
        // Remembered so a bad frame is not decoded and logged again on each update.
        failed_[size_t(i)] = true;
        LogErrorF("video frame ", res, " cannot be shown: ", e.what());
    }
    return frames_[size_t(i)];
}

AudioSource* VideoPlayer::Sound() {
    if (!clip_ || !clip_->audio()) return nullptr;
    auto* s = gameObject()->GetComponent<AudioSource>();
    if (!s) s = gameObject()->AddComponent<AudioSource>();
    if (s->clip() != clip_->audio()) s->SetClip(clip_->audio());
    return s;
}

void VideoPlayer::SetClip(std::shared_ptr<VideoClip> clip) {
    // Must come before the swap, because Stop looks at the current clip to decide whether there is
    // sound to stop.
    Stop();
    clip_ = std::move(clip);
    ShowFrame();
}

void VideoPlayer::Play() {
    if (!clip_) return;
    if (time_ >= length()) time_ = 0;
    playing_ = true;
    if (auto* s = Sound()) {
        // A paused source resumes from its own position; any other is started at time_.
        if (s->isPaused()) {
            s->UnPause();
        } else {
            s->SetTime(time_);
            s->Play();
        }
    }
    ShowFrame();
}

void VideoPlayer::Pause() {
    playing_ = false;
    if (auto* s = Sound()) s->Pause();
}

void VideoPlayer::Stop() {
    playing_ = false;
    time_ = 0;
    // Looks the source up directly, since Sound would add one just to stop it.
    if (clip_ && clip_->audio())
        if (auto* s = gameObject()->GetComponent<AudioSource>()) s->Stop();
}

void VideoPlayer::SetTime(double seconds) {
    time_ = std::clamp(seconds, 0.0, length());
    if (auto* s = Sound()) {
        // Read before Stop, which may change it. Play followed by Pause below leaves the source
        // paused at the new time, so a later Play can resume it.
        const bool wasPaused = s->isPaused();
        s->Stop();
        s->SetTime(time_);
        if (playing_)
            s->Play();
        else if (wasPaused) {
            s->Play();
            s->Pause();
        }
    }
    ShowFrame();
}

void VideoPlayer::ShowFrame() {
    auto* img = target.Get();
    if (!img || !clip_) return;
    // A frame that cannot be decoded leaves the previous sprite in place.
    if (auto sp = clip_->FrameAt(time_)) img->SetSprite(sp);
}

void VideoPlayer::Update() {
    if (!playing_ || !clip_) return;
    time_ += Time::unscaledDeltaTime();
    if (time_ >= length()) {
        // Holding time_ at the length keeps the last frame on show and makes the next Play start
        // from zero.
        time_ = length();
        playing_ = false;
    }
    ShowFrame();
}

}  // namespace engine
