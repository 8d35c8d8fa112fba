// The silent device: voices keep their position against the frame clock (unscaled time), so a
// playing clip advances exactly as the frames do, whatever the frame rate.
#include <algorithm>
#include <cmath>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/core/time.h"

namespace engine {

namespace {
class NullVoice : public AudioVoice {
public:
    void SetClip(std::shared_ptr<const AudioClip> clip) override {
        clip_ = std::move(clip);
        playing_ = false;
        pos_ = 0.0;
    }
    void Play() override {
        if (!clip_) return;
        Settle();
        if (!playing_) {
            playing_ = true;
            since_ = Now();
        }
    }
    void Pause() override {
        Settle();
        playing_ = false;
    }
    void Stop() override {
        playing_ = false;
        pos_ = 0.0;
    }
    void SetPitch(float pitch) override {
        Settle();
        pitch_ = std::max(0.0f, pitch);
    }
    // The null device's voices move with the frames, and at a tempo the music clock makes the
    // frames themselves that much shorter (MusicClock): the voice moves on unscaled time as it
    // is, which is already song time.
    void SetTempo(double) override {}
    void SetGain(float gain) override { gain_ = gain; }
    void SetLoop(bool loop) override {
        Settle();
        loop_ = loop;
    }
    double Position() override {
        Settle();
        return pos_;
    }
    double RawPosition() override { return Position(); }
    void SetPosition(double seconds) override {
        Settle();
        double len = clip_ ? clip_->length() : 0.0;
        pos_ = std::clamp(seconds, 0.0, len);
    }
    bool IsPlaying() override {
        Settle();
        return playing_;
    }
    float Gain() const override { return gain_; }

private:
    static double Now() { return Time::unscaledTimeAsDouble(); }
    // Brings the position up to the present.
    void Settle() {
        if (!playing_ || !clip_) return;
        double now = Now();
        double p = pos_ + (now - since_) * double(pitch_);
        since_ = now;
        double len = clip_->length();
        if (p >= len) {
            // A zero length must not reach fmod, which would give NaN. With length 10, p = 11.5
            // wraps to 1.5; a long frame may pass several rounds at once.
            if (loop_ && len > 0) {
                p = std::fmod(p, len);
            } else {
                playing_ = false;  // finished: back to the start, as a stopped source
                p = 0.0;
            }
        }
        pos_ = p;
    }

    std::shared_ptr<const AudioClip> clip_;
    bool playing_ = false;
    bool loop_ = false;
    float pitch_ = 1.0f;
    float gain_ = 1.0f;
    double pos_ = 0.0;
    // Frame-clock time at which pos_ was last correct; meaningful only while playing.
    double since_ = 0.0;
};

class NullDevice : public AudioDevice {
public:
    const char* name() const override { return "null"; }
    bool RealTime() const override { return false; }
    std::unique_ptr<AudioVoice> CreateVoice() override { return std::make_unique<NullVoice>(); }
    void SetListenerGain(float) override {}
};
}  // namespace

std::unique_ptr<AudioDevice> Audio::MakeNullDevice() {
    return std::make_unique<NullDevice>();
}

}  // namespace engine
