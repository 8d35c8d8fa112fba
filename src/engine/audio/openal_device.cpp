// OpenAL Soft: one source per voice, the whole clip in one buffer. The position reads
// AL_SEC_OFFSET_LATENCY_SOFT where the extension exists (what is heard, not what is mixed) and
// is smoothed against a steady clock, since the device reports it in mixing-block steps.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/playback_smoother.h"
#include "engine/log.h"

namespace engine {

namespace {
using GetSourcedv = void(AL_APIENTRY*)(ALuint, ALenum, ALdouble*);

double SteadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class OpenAlVoice : public AudioVoice {
public:
    explicit OpenAlVoice(GetSourcedv getSourcedv) : getSourcedv_(getSourcedv) {
        alGenSources(1, &source_);
        if (alGetError() != AL_NO_ERROR) source_ = 0;
    }
    ~OpenAlVoice() override {
        if (source_) {
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
        }
        if (buffer_) alDeleteBuffers(1, &buffer_);
    }

    void SetClip(std::shared_ptr<const AudioClip> clip) override {
        if (!source_) return;
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        if (buffer_) alDeleteBuffers(1, &buffer_);
        buffer_ = 0;
        clip_ = std::move(clip);
        pending_ = 0.0;
        smoother_.Reset(0.0);
        if (!clip_) return;
        alGenBuffers(1, &buffer_);
        ALenum fmt = clip_->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alBufferData(buffer_, fmt, clip_->pcm().data(),
                     ALsizei(clip_->pcm().size() * sizeof(int16_t)), clip_->frequency());
        alSourcei(source_, AL_BUFFER, ALint(buffer_));
        if (ALenum e = alGetError(); e != AL_NO_ERROR)
            LogErrorF("audio clip '", clip_->name(), "' cannot be given to the device (AL error ",
                      e, ")");
    }
    void Play() override {
        if (!source_ || !clip_) return;
        ALint st = State();
        if (st == AL_PLAYING) return;
        // A stopped source keeps an offset set before it starts, so nothing of the start of
        // the clip is heard first.
        if (st != AL_PAUSED && pending_ > 0.0) alSourcef(source_, AL_SEC_OFFSET, float(pending_));
        alSourcePlay(source_);
        pending_ = 0.0;
        smoother_.Reset(RawPosition());
        startedAt_ = smoother_.value();
        hearing_ = false;
        lastSteady_ = SteadyNow();
    }
    void Pause() override {
        if (source_ && State() == AL_PLAYING) alSourcePause(source_);
    }
    void Stop() override {
        if (source_) alSourceStop(source_);
        pending_ = 0.0;
        smoother_.Reset(0.0);
    }
    void SetPitch(float pitch) override {
        pitch_ = std::max(pitch, 0.0f);
        // OpenAL takes no zero pitch; a tiny one stands still to the ear.
        if (source_) alSourcef(source_, AL_PITCH, std::max(pitch_, 1e-4f));
    }
    void SetGain(float gain) override {
        gain_ = std::max(gain, 0.0f);
        if (source_) alSourcef(source_, AL_GAIN, gain_);
    }
    void SetLoop(bool loop) override {
        if (source_) alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    double RawPosition() override {
        if (!source_ || !clip_) return 0.0;
        ALint st = State();
        if (st == AL_STOPPED || st == AL_INITIAL) return pending_;
        if (getSourcedv_) {
            ALdouble v[2] = {0, 0};
            getSourcedv_(source_, AL_SEC_OFFSET_LATENCY_SOFT, v);
            if (alGetError() == AL_NO_ERROR) return std::max(0.0, double(v[0]) - double(v[1]));
        }
        ALfloat off = 0;
        alGetSourcef(source_, AL_SEC_OFFSET, &off);
        return double(off);
    }
    double Position() override {
        double raw = RawPosition();
        double now = SteadyNow();
        if (State() != AL_PLAYING) {
            smoother_.Reset(raw);
        } else if (!hearing_) {
            // Started: the position holds until the report moves off the start, which it does
            // once the sound has gone through the output latency to the ear.
            if (raw > startedAt_) {
                hearing_ = true;
                smoother_.Reset(raw);
            }
        } else {
            smoother_.Update(raw, now - lastSteady_, pitch_);
        }
        lastSteady_ = now;
        double len = clip_ ? clip_->length() : 0.0;
        return std::clamp(smoother_.value(), 0.0, len);
    }
    void SetPosition(double seconds) override {
        if (!source_ || !clip_) return;
        double s = std::clamp(seconds, 0.0, clip_->length());
        ALint st = State();
        if (st == AL_PLAYING || st == AL_PAUSED)
            alSourcef(source_, AL_SEC_OFFSET, float(s));
        else
            pending_ = s;
        smoother_.Reset(s);
    }
    bool IsPlaying() override { return source_ && State() == AL_PLAYING; }
    float Gain() const override { return gain_; }

private:
    ALint State() const {
        ALint st = AL_INITIAL;
        alGetSourcei(source_, AL_SOURCE_STATE, &st);
        return st;
    }

    GetSourcedv getSourcedv_;
    ALuint source_ = 0;
    ALuint buffer_ = 0;
    std::shared_ptr<const AudioClip> clip_;
    float pitch_ = 1.0f;
    float gain_ = 1.0f;
    double pending_ = 0.0;  // position to start from at the next play
    PlaybackSmoother smoother_;
    double lastSteady_ = 0.0;
    double startedAt_ = 0.0;  // the position the last start began from
    bool hearing_ = true;     // the report has moved since the last start
};

class OpenAlDevice : public AudioDevice {
public:
    OpenAlDevice(ALCdevice* dev, ALCcontext* ctx) : dev_(dev), ctx_(ctx) {
        if (alIsExtensionPresent("AL_SOFT_source_latency"))
            getSourcedv_ = reinterpret_cast<GetSourcedv>(alGetProcAddress("alGetSourcedvSOFT"));
        const ALCchar* n = alcGetString(dev_, ALC_ALL_DEVICES_SPECIFIER);
        if (!n) n = alcGetString(dev_, ALC_DEVICE_SPECIFIER);
        name_ = std::string("openal: ") + (n ? n : "?");
        if (!getSourcedv_) LogInfo("OpenAL has no source latency report; positions are coarser");
    }
    ~OpenAlDevice() override {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx_);
        alcCloseDevice(dev_);
    }
    const char* name() const override { return name_.c_str(); }
    bool RealTime() const override { return true; }
    std::unique_ptr<AudioVoice> CreateVoice() override {
        return std::make_unique<OpenAlVoice>(getSourcedv_);
    }
    void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }

private:
    ALCdevice* dev_;
    ALCcontext* ctx_;
    GetSourcedv getSourcedv_ = nullptr;
    std::string name_;
};
}  // namespace

std::unique_ptr<AudioDevice> Audio::MakeOpenAlDevice() {
    ALCdevice* dev = alcOpenDevice(nullptr);
    if (!dev) {
        LogError("OpenAL: no sound device opens");
        return nullptr;
    }
    ALCcontext* ctx = alcCreateContext(dev, nullptr);
    if (!ctx || !alcMakeContextCurrent(ctx)) {
        LogError("OpenAL: the device opened but no context could be made");
        if (ctx) alcDestroyContext(ctx);
        alcCloseDevice(dev);
        return nullptr;
    }
    return std::make_unique<OpenAlDevice>(dev, ctx);
}

}  // namespace engine
