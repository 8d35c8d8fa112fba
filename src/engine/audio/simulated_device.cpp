/*
 * Simulates playback by arithmetic on a clock, with no samples mixed. Each voice keeps an anchor,
 * the position from_ and the device time heardAt_, and works out where it stands only when asked.
 * Advance therefore just moves the clock that the voices share, and a voice's end is noticed at
 * the next query. A change of pitch or tempo must first move the anchor up to now, or the new rate
 * would also apply to time already played.
 */
#include "engine/audio/simulated_device.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_clip.h"

namespace engine {

namespace {

class SimulatedVoice : public AudioVoice {
public:
    explicit SimulatedVoice(std::shared_ptr<SimulatedDevice::Clock> clock)
        : clock_(std::move(clock)) {}

    // Leaves the voice stopped at the start; pitch, tempo, gain and loop carry over to the new
    // clip.
    void SetClip(std::shared_ptr<const AudioClip> clip) override {
        clip_ = std::move(clip);
        playing_ = false;
        from_ = 0.0;
    }
    void Play() override {
        // IsPlaying also rewinds a one-shot that has run out, so Play starts it again, while a
        // voice still sounding is left undisturbed.
        if (!clip_ || IsPlaying()) return;
        playing_ = true;
        heardAt_ = clock_->now + clock_->latency;
    }
    void Pause() override {
        if (!IsPlaying()) return;
        from_ = At(clock_->now);
        playing_ = false;
    }
    void Stop() override {
        playing_ = false;
        from_ = 0.0;
    }
    void SetPitch(float pitch) override {
        if (IsPlaying()) {
            // What is already mixed keeps its rate; the new one is heard from here on.
            from_ = At(clock_->now);
            // The later time wins so that a pending start keeps its latency: with heardAt_ at 1.04
            // and a change at 1.01, sound still begins at 1.04.
            heardAt_ = std::max(heardAt_, clock_->now);
        }
        pitch_ = std::max(0.0f, pitch);
    }
    void SetTempo(double tempo) override {
        if (IsPlaying()) {
            from_ = At(clock_->now);
            heardAt_ = std::max(heardAt_, clock_->now);
        }
        tempo_ = std::max(0.0, tempo);
    }
    void SetGain(float gain) override { gain_ = gain; }
    void SetLoop(bool loop) override { loop_ = loop; }
    double Position() override { return Heard(); }
    double RawPosition() override {
        if (!IsPlaying()) return from_;
        // The report moves once per mixing period.
        const double mixed = std::floor(clock_->now / clock_->period) * clock_->period;
        // When a loop wraps between the last mix and now, At(mixed) is still near the clip's end,
        // say 1.99 of 2 s, while At(now) is 0.005; the smaller value reports the wrap.
        return std::min(At(mixed), At(clock_->now));
    }
    void SetPosition(double seconds) override {
        const double len = clip_ ? clip_->length() : 0.0;
        from_ = std::clamp(seconds, 0.0, len);
        if (IsPlaying()) heardAt_ = clock_->now + clock_->latency;
    }
    bool IsPlaying() override {
        if (playing_ && clip_ && !loop_ && At(clock_->now) >= clip_->length()) {
            playing_ = false;  // finished: back to the start, as a stopped source
            from_ = 0.0;
        }
        return playing_;
    }
    float Gain() const override { return gain_; }

    const AudioClip* clip() const { return clip_.get(); }
    double Heard() { return IsPlaying() ? At(clock_->now) : from_; }

private:
    // Holds at from_ until heardAt_, then runs at pitch times tempo. With from_ 1, heardAt_ 5.04,
    // pitch 1.5 and tempo 1, time 5.24 gives 1.3, or 0.1 in a looping clip of 1.2 s. Without
    // looping the result can pass the clip's end.
    double At(double t) const {
        double p = from_ + std::max(0.0, t - heardAt_) * double(pitch_) * tempo_;
        const double len = clip_ ? clip_->length() : 0.0;
        if (loop_ && len > 0.0) p = std::fmod(p, len);
        return p;
    }

    // Shared ownership keeps the clock alive for voices that outlast the device.
    std::shared_ptr<SimulatedDevice::Clock> clock_;
    std::shared_ptr<const AudioClip> clip_;
    bool playing_ = false;
    bool loop_ = false;
    float pitch_ = 1.0f;
    double tempo_ = 1.0;
    float gain_ = 1.0f;
    double from_ = 0.0;     // position when last started, paused or moved
    double heardAt_ = 0.0;  // device time from which from_ is heard moving on
};

}  // namespace

SimulatedDevice::SimulatedDevice(double period, double latency)
    : clock_(std::make_shared<Clock>()),
      voices_(std::make_shared<std::vector<std::weak_ptr<AudioVoice>>>()) {
    // RawPosition divides by the period, so it must stay above zero.
    clock_->period = std::max(period, 1e-6);
    clock_->latency = std::max(latency, 0.0);
}

std::unique_ptr<AudioVoice> SimulatedDevice::CreateVoice() {
    // The device answers Heard() for voices it made; a voice is owned by its source, so the
    // device keeps a shared shadow it can look into, and hands out a forwarding handle.
    auto voice = std::make_shared<SimulatedVoice>(clock_);
    // The handle holds the only lasting strong reference, so entries expire with their handles and
    // are dropped here.
    std::erase_if(*voices_, [](const std::weak_ptr<AudioVoice>& w) { return w.expired(); });
    voices_->push_back(voice);
    class Handle : public AudioVoice {
    public:
        explicit Handle(std::shared_ptr<SimulatedVoice> v) : v_(std::move(v)) {}
        void SetClip(std::shared_ptr<const AudioClip> clip) override { v_->SetClip(clip); }
        void Play() override { v_->Play(); }
        void Pause() override { v_->Pause(); }
        void Stop() override { v_->Stop(); }
        void SetPitch(float pitch) override { v_->SetPitch(pitch); }
        void SetTempo(double tempo) override { v_->SetTempo(tempo); }
        void SetGain(float gain) override { v_->SetGain(gain); }
        void SetLoop(bool loop) override { v_->SetLoop(loop); }
        double Position() override { return v_->Position(); }
        double RawPosition() override { return v_->RawPosition(); }
        void SetPosition(double seconds) override { v_->SetPosition(seconds); }
        bool IsPlaying() override { return v_->IsPlaying(); }
        float Gain() const override { return v_->Gain(); }

    private:
        std::shared_ptr<SimulatedVoice> v_;
    };
    return std::make_unique<Handle>(voice);
}

void SimulatedDevice::Advance(double seconds) {
    // A negative step is ignored, so time never runs backwards.
    clock_->now += std::max(0.0, seconds);
}

double SimulatedDevice::Heard(const AudioClip& clip) const {
    // Searches from the newest created voice, whether or not it is playing; a paused one answers
    // with its resting position.
    for (auto it = voices_->rbegin(); it != voices_->rend(); ++it)
        if (auto v = std::static_pointer_cast<SimulatedVoice>(it->lock()))
            if (v->clip() == &clip) return v->Heard();
    return 0.0;
}

}  // namespace engine
