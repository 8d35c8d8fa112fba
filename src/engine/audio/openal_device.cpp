// OpenAL Soft: one source per voice. A decoded clip sits whole in one buffer. A streamed clip
// plays through a queue of kBlocks buffers of kBlockFrames frames each, which the device's
// stream pump takes back once played and fills again from the clip's decoder, on a thread of its
// own; the voice keeps the clip frame each queued block starts at, so its position is exact to
// the sample: the block the source's queue offset falls in, plus the offset into it.
//
// Positions read the offset with the output latency where AL_SOFT_source_latency exists (what
// is heard, not what is mixed) and are smoothed against a steady clock, since the device
// reports them in mixing-block steps.
//
// A voice at a tempo other than 1 streams whatever its clip, through a TimeStretchStream: its
// queue holds stretched frames, a frame of which is the clip's frame times the tempo, so the
// voice still answers positions in the clip's seconds. The stretching runs on the stream's own
// worker; the pump only queues what is ready.
//
// Locking: a voice's mutex guards its source and queue, taken by the game's thread and by the
// pump; the pump's mutex guards its list of voices, and is never taken while a voice's is held.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/openal_offline.h"
#include "engine/audio/playback_smoother.h"
#include "engine/audio/time_stretch.h"
#include "engine/log.h"

namespace engine {

namespace {
using GetSourcedv = void(AL_APIENTRY*)(ALuint, ALenum, ALdouble*);
using GetSourcei64v = void(AL_APIENTRY*)(ALuint, ALenum, ALint64SOFT*);

// About 0.19 s a block at 44.1 kHz, 0.74 s queued: the pump passes every few milliseconds, so
// even a busy machine or pitch 2 leaves it far ahead of the mixer.
constexpr int kBlocks = 4;
constexpr int kBlockFrames = 8192;
constexpr auto kPumpPeriod = std::chrono::milliseconds(5);

struct AlExt {
    GetSourcedv getSourcedv = nullptr;
    GetSourcei64v getSourcei64v = nullptr;
};

AlExt LoadExt() {
    AlExt ext;
    if (alIsExtensionPresent("AL_SOFT_source_latency")) {
        ext.getSourcedv = reinterpret_cast<GetSourcedv>(alGetProcAddress("alGetSourcedvSOFT"));
        ext.getSourcei64v =
            reinterpret_cast<GetSourcei64v>(alGetProcAddress("alGetSourcei64vSOFT"));
    }
    return ext;
}

double SteadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class OpenAlVoice;

// Refills the queues of streamed voices: on a thread of its own (threaded), or a pass at a time
// when its owner calls PumpAll.
class StreamPump {
public:
    explicit StreamPump(bool threaded) {
        if (threaded) thread_ = std::thread([this] { Run(); });
    }
    ~StreamPump() { Stop(); }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Add(OpenAlVoice* v) {
        std::lock_guard<std::mutex> lock(m_);
        if (std::find(voices_.begin(), voices_.end(), v) == voices_.end()) voices_.push_back(v);
    }
    // Once this returns, no pass is working on the voice.
    void Remove(OpenAlVoice* v) {
        std::lock_guard<std::mutex> lock(m_);
        std::erase(voices_, v);
    }
    void PumpAll() {
        std::lock_guard<std::mutex> lock(m_);
        PassLocked();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        while (!stop_) {
            PassLocked();
            cv_.wait_for(lock, kPumpPeriod, [this] { return stop_; });
        }
    }
    void PassLocked();

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<OpenAlVoice*> voices_;
    bool stop_ = false;
    std::thread thread_;
};

class OpenAlVoice : public AudioVoice {
public:
    OpenAlVoice(AlExt ext, std::shared_ptr<StreamPump> pump) : ext_(ext), pump_(std::move(pump)) {
        alGenSources(1, &source_);
        if (alGetError() != AL_NO_ERROR) source_ = 0;
        // A clip's own gain may lift it above full volume (a quiet song brought up to the
        // others): OpenAL clamps a source's gain to AL_MAX_GAIN, 1 unless raised.
        if (source_) alSourcef(source_, AL_MAX_GAIN, AudioClip::maxGain);
    }
    ~OpenAlVoice() override {
        pump_->Remove(this);
        std::lock_guard<std::mutex> lock(m_);
        if (source_) {
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
        }
        if (buffer_) alDeleteBuffers(1, &buffer_);
        std::vector<ALuint> all = spare_;
        for (const Block& b : queued_) all.push_back(b.buffer);
        if (!all.empty()) alDeleteBuffers(ALsizei(all.size()), all.data());
    }

    void SetClip(std::shared_ptr<const AudioClip> clip) override {
        bool stream = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!source_) return;
            clip_ = std::move(clip);
            stream = AttachLocked();
            pending_ = 0.0;
            smoother_.Reset(0.0);
        }
        if (stream) pump_->Add(this);
    }
    void SetTempo(double tempo) override {
        bool stream = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            tempo = std::clamp(tempo, TimeStretchStream::minTempo, TimeStretchStream::maxTempo);
            if (!source_ || tempo == tempo_) return;
            if (!clip_) {
                tempo_ = tempo;
                return;
            }
            // The same place in the clip, heard at the new tempo from the next block on.
            const double at = RawLocked();
            Run was = Run::Stopped;
            if (stream_) {
                Settle();
                was = run_;
            } else if (const ALint st = State(); st == AL_PLAYING || st == AL_PAUSED) {
                was = st == AL_PLAYING ? Run::Playing : Run::Paused;
            }
            const double pending = pending_;
            tempo_ = tempo;
            stream = AttachLocked();
            if (was == Run::Stopped) {
                pending_ = pending;
                if (stream_ && tempo_ != 1.0) stream_->Seek(FrameOf(pending_));
            } else if (stream_) {
                StartStreamAt(FrameOf(at));
                run_ = was;
                if (was == Run::Playing) alSourcePlay(source_);
            } else if (was == Run::Playing) {
                alSourcef(source_, AL_SEC_OFFSET, float(at));
                alSourcePlay(source_);
            } else {
                pending_ = at;  // a paused voice back on its whole buffer resumes from there
            }
            smoother_.Reset(at);
        }
        if (stream) pump_->Add(this);
    }
    void Play() override {
        std::lock_guard<std::mutex> lock(m_);
        if (!source_ || !clip_) return;
        if (stream_) {
            Settle();
            if (run_ == Run::Playing) return;
            if (run_ == Run::Stopped) {
                StartStreamAt(FrameOf(pending_));
            } else {
                Reclaim();
                Fill();
            }
            alSourcePlay(source_);
            run_ = Run::Playing;
        } else {
            ALint st = State();
            if (st == AL_PLAYING) return;
            // A stopped source keeps an offset set before it starts, so nothing of the start
            // of the clip is heard first.
            if (st != AL_PAUSED && pending_ > 0.0)
                alSourcef(source_, AL_SEC_OFFSET, float(pending_));
            alSourcePlay(source_);
        }
        pending_ = 0.0;
        smoother_.Reset(RawLocked());
        startedAt_ = smoother_.value();
        hearing_ = false;
        lastSteady_ = SteadyNow();
    }
    void Pause() override {
        std::lock_guard<std::mutex> lock(m_);
        if (!source_) return;
        if (stream_) {
            Settle();
            if (run_ != Run::Playing) return;
            alSourcePause(source_);
            run_ = Run::Paused;
        } else if (State() == AL_PLAYING) {
            alSourcePause(source_);
        }
    }
    void Stop() override {
        std::lock_guard<std::mutex> lock(m_);
        if (!source_) return;
        if (stream_) {
            Detach();
            run_ = Run::Stopped;
        } else {
            alSourceStop(source_);
        }
        pending_ = 0.0;
        smoother_.Reset(0.0);
    }
    void SetPitch(float pitch) override {
        std::lock_guard<std::mutex> lock(m_);
        pitch_ = std::max(pitch, 0.0f);
        // OpenAL takes no zero pitch; a tiny one stands still to the ear.
        if (source_) alSourcef(source_, AL_PITCH, std::max(pitch_, 1e-4f));
    }
    void SetGain(float gain) override {
        std::lock_guard<std::mutex> lock(m_);
        gain_ = std::max(gain, 0.0f);
        if (source_) alSourcef(source_, AL_GAIN, gain_);
    }
    void SetLoop(bool loop) override {
        std::lock_guard<std::mutex> lock(m_);
        loop_ = loop;
        if (stream_) {
            if (loop_) ended_ = false;  // the decoder goes round again at its end
        } else if (source_) {
            alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        }
    }
    double RawPosition() override {
        std::lock_guard<std::mutex> lock(m_);
        return RawLocked();
    }
    double Position() override {
        std::lock_guard<std::mutex> lock(m_);
        double raw = RawLocked();
        double now = SteadyNow();
        if (!PlayingLocked()) {
            smoother_.Reset(raw);
        } else if (!hearing_) {
            // Started: the position holds until the report moves off the start, which it does
            // once the sound has gone through the output latency to the ear.
            if (raw > startedAt_) {
                hearing_ = true;
                smoother_.Reset(raw);
            }
        } else {
            smoother_.Update(raw, now - lastSteady_, double(pitch_) * tempo_);
        }
        lastSteady_ = now;
        double len = clip_ ? clip_->length() : 0.0;
        return std::clamp(smoother_.value(), 0.0, len);
    }
    void SetPosition(double seconds) override {
        std::lock_guard<std::mutex> lock(m_);
        if (!source_ || !clip_) return;
        double s = std::clamp(seconds, 0.0, clip_->length());
        if (stream_) {
            Settle();
            if (run_ == Run::Stopped) {
                pending_ = s;
                // A stretched stream starts making that place ready at once.
                if (tempo_ != 1.0) stream_->Seek(FrameOf(s));
            } else {
                // Decoded again from the new point; a paused voice waits there, queued.
                StartStreamAt(FrameOf(s));
                if (run_ == Run::Playing) alSourcePlay(source_);
            }
        } else {
            ALint st = State();
            if (st == AL_PLAYING || st == AL_PAUSED)
                alSourcef(source_, AL_SEC_OFFSET, float(s));
            else
                pending_ = s;
        }
        smoother_.Reset(s);
    }
    bool IsPlaying() override {
        std::lock_guard<std::mutex> lock(m_);
        return PlayingLocked();
    }
    float Gain() const override { return gain_; }

    // One pass of the pump: played blocks back, the queue full again, and a source that ran dry
    // (the pump was late) started again where it stopped.
    void Pump() {
        std::lock_guard<std::mutex> lock(m_);
        if (!stream_ || run_ == Run::Stopped) return;
        Settle();
        if (run_ == Run::Stopped) return;
        Reclaim();
        Fill();
        if (run_ == Run::Playing && State() != AL_PLAYING && !queued_.empty())
            alSourcePlay(source_);
    }

private:
    enum class Run { Stopped, Playing, Paused };

    // Gives the source clip_ at tempo_, stopped at the start: a decoded clip at tempo 1 whole
    // in one buffer, anything else through a stream. True when the voice now streams.
    bool AttachLocked() {
        Detach();
        if (buffer_) alDeleteBuffers(1, &buffer_);
        buffer_ = 0;
        stream_.reset();
        run_ = Run::Stopped;
        total_ = 0;
        if (!clip_) return false;
        format_ = clip_->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        bool stream = false;
        if (clip_->streamed() || tempo_ != 1.0) {
            stream = true;
            if (tempo_ != 1.0) {
                try {
                    stream_ = std::make_unique<TimeStretchStream>(clip_, tempo_);
                    total_ = TimeStretchStream::StretchedFrames(clip_->samples(), tempo_);
                } catch (const AudioError& e) {
                    // A clip without sound: it plays (nothing) at its own speed.
                    LogErrorF(e.what());
                    tempo_ = 1.0;
                }
            }
            if (!stream_) {
                stream_ = clip_->OpenStream();
                total_ = clip_->samples();
            }
            if (spare_.empty() && queued_.empty()) {
                spare_.resize(kBlocks);
                alGenBuffers(kBlocks, spare_.data());
            }
            scratch_.resize(size_t(kBlockFrames) * size_t(clip_->channels()));
            alSourcei(source_, AL_LOOPING, AL_FALSE);  // the decoder loops a stream
        } else {
            alGenBuffers(1, &buffer_);
            alBufferData(buffer_, format_, clip_->pcm().data(),
                         ALsizei(clip_->pcm().size() * sizeof(int16_t)), clip_->frequency());
            alSourcei(source_, AL_BUFFER, ALint(buffer_));
            alSourcei(source_, AL_LOOPING, loop_ ? AL_TRUE : AL_FALSE);
        }
        if (ALenum e = alGetError(); e != AL_NO_ERROR)
            LogErrorF("audio clip '", clip_->name(), "' cannot be given to the device (AL error ",
                      e, ")");
        return stream;
    }
    struct Block {
        ALuint buffer;
        int64_t start;  // clip frame of the block's first frame
        int frames;
    };

    ALint State() const {
        ALint st = AL_INITIAL;
        alGetSourcei(source_, AL_SOURCE_STATE, &st);
        return st;
    }
    // The stream frame of a time into the clip, and back (a stretched frame is tempo_ frames of
    // the clip).
    int64_t FrameOf(double seconds) const {
        return std::clamp<int64_t>(std::llround(seconds * clip_->frequency() / tempo_), 0, total_);
    }
    double SecondsOf(double frame) const { return frame * tempo_ / double(clip_->frequency()); }
    bool PlayingLocked() {
        if (!source_ || !clip_) return false;
        if (!stream_) return State() == AL_PLAYING;
        Settle();
        return run_ == Run::Playing;
    }
    double RawLocked() {
        if (!source_ || !clip_) return 0.0;
        if (stream_) return StreamPosition();
        ALint st = State();
        if (st == AL_STOPPED || st == AL_INITIAL) return pending_;
        if (ext_.getSourcedv) {
            ALdouble v[2] = {0, 0};
            ext_.getSourcedv(source_, AL_SEC_OFFSET_LATENCY_SOFT, v);
            if (alGetError() == AL_NO_ERROR) return std::max(0.0, double(v[0]) - double(v[1]));
        }
        ALfloat off = 0;
        alGetSourcef(source_, AL_SEC_OFFSET, &off);
        return double(off);
    }

    // Seconds into the clip of the streamed voice, latency taken off.
    double StreamPosition() {
        Settle();
        if (run_ == Run::Stopped) return pending_;
        const double rate = double(clip_->frequency());
        int64_t offset = 0;
        double fraction = 0.0, latency = 0.0;
        if (ext_.getSourcei64v) {
            ALint64SOFT v[2] = {0, 0};
            ext_.getSourcei64v(source_, AL_SAMPLE_OFFSET_LATENCY_SOFT, v);
            offset = int64_t(v[0] >> 32);
            fraction = double(v[0] & 0xffffffff) / 4294967296.0;
            latency = double(v[1]) * 1e-9;
        } else {
            ALint off = 0;
            alGetSourcei(source_, AL_SAMPLE_OFFSET, &off);
            offset = off;
        }
        // Read after the offset: a source found mixing now was mixing when the offset was read
        // (only this voice starts it again), and one that ran dry reports offset 0.
        const ALint st = State();
        if (st == AL_PLAYING || st == AL_PAUSED) {
            for (const Block& b : queued_) {
                if (offset < b.frames)
                    return std::max(
                        0.0, SecondsOf(double(b.start + offset) + fraction - latency * rate));
                offset -= b.frames;
            }
        }
        return SecondsOf(double(Waiting()));
    }
    // Where a source that is not mixing stands: at its first block not yet played, else at the
    // end of what was played.
    int64_t Waiting() {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        if (size_t(processed) < queued_.size()) return queued_[size_t(processed)].start;
        if (!queued_.empty()) return queued_.back().start + queued_.back().frames;
        return playedTo_;
    }

    // A stream whose last block has played stops: back to the start, as a finished clip.
    void Settle() {
        if (!stream_ || run_ != Run::Playing || !ended_ || State() != AL_STOPPED) return;
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        if (size_t(processed) < queued_.size()) return;
        Detach();
        run_ = Run::Stopped;
        pending_ = 0.0;
    }
    // The source stopped and emptied (state initial); every buffer spare again.
    void Detach() {
        if (!source_) return;
        alSourceStop(source_);
        alSourceRewind(source_);
        alSourcei(source_, AL_BUFFER, 0);
        for (const Block& b : queued_) spare_.push_back(b.buffer);
        queued_.clear();
        ended_ = false;
        playedTo_ = 0;
    }
    void StartStreamAt(int64_t frame) {
        Detach();
        stream_->Seek(frame);
        playedTo_ = frame;
        Fill();
    }
    void Reclaim() {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && !queued_.empty(); ++i) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source_, 1, &b);
            if (alGetError() != AL_NO_ERROR) break;
            const Block done = queued_.front();
            queued_.pop_front();
            playedTo_ = done.start + done.frames;
            spare_.push_back(b);
        }
        if (playedTo_ >= total_ && loop_) playedTo_ = 0;
    }
    void Fill() {
        const int64_t total = total_;
        while (!spare_.empty() && !ended_) {
            if (stream_->tell() >= total) {
                if (!loop_ || total == 0) {
                    ended_ = true;
                    break;
                }
                stream_->Seek(0);
            }
            const int64_t start = stream_->tell();
            // A stretched block is queued once it is ready whole: the next pass comes soon.
            if (stream_->Ready() < std::min<int64_t>(kBlockFrames, total - start)) break;
            const int n = stream_->Read(scratch_.data(), kBlockFrames);
            if (n <= 0) {
                ended_ = true;
                break;
            }
            const ALuint b = spare_.back();
            spare_.pop_back();
            alBufferData(b, format_, scratch_.data(),
                         ALsizei(size_t(n) * size_t(clip_->channels()) * sizeof(int16_t)),
                         clip_->frequency());
            alSourceQueueBuffers(source_, 1, &b);
            if (ALenum e = alGetError(); e != AL_NO_ERROR) {
                LogErrorF("audio clip '", clip_->name(), "': a block cannot be queued (AL error ",
                          e, ")");
                spare_.push_back(b);
                break;
            }
            queued_.push_back(Block{b, start, n});
        }
        if (!loop_ && stream_->tell() >= total) ended_ = true;
    }

    AlExt ext_;
    std::shared_ptr<StreamPump> pump_;
    std::mutex m_;
    ALuint source_ = 0;
    ALuint buffer_ = 0;  // a decoded clip's whole PCM
    ALenum format_ = AL_FORMAT_MONO16;
    std::shared_ptr<const AudioClip> clip_;
    float pitch_ = 1.0f;
    double tempo_ = 1.0;
    float gain_ = 1.0f;
    bool loop_ = false;
    double pending_ = 0.0;  // position to start from at the next play
    PlaybackSmoother smoother_;
    double lastSteady_ = 0.0;
    double startedAt_ = 0.0;  // the position the last start began from
    bool hearing_ = true;     // the report has moved since the last start

    // A streamed clip's decoder and queue.
    std::unique_ptr<ClipStream> stream_;
    std::deque<Block> queued_;  // in the source's queue, oldest first
    std::vector<ALuint> spare_;
    std::vector<int16_t> scratch_;
    Run run_ = Run::Stopped;
    int64_t playedTo_ = 0;  // clip frame where the last block taken back ended
    bool ended_ = false;    // the clip's last frame is queued and the voice does not loop
    int64_t total_ = 0;     // frames of the stream: the clip's, or more or fewer stretched
};

void StreamPump::PassLocked() {
    for (OpenAlVoice* v : voices_) v->Pump();
}

// What both devices share: the context, the extensions and the stream pump.
class AlContext {
public:
    AlContext(ALCdevice* dev, ALCcontext* ctx, bool threadedPump)
        : dev_(dev), ctx_(ctx), ext_(LoadExt()), pump_(std::make_shared<StreamPump>(threadedPump)) {
        const ALCchar* n = alcGetString(dev_, ALC_ALL_DEVICES_SPECIFIER);
        if (!n) n = alcGetString(dev_, ALC_DEVICE_SPECIFIER);
        name_ = std::string("openal: ") + (n ? n : "?");
        if (!ext_.getSourcedv)
            LogInfo("OpenAL has no source latency report; positions are coarser");
    }
    ~AlContext() {
        pump_->Stop();
        // Another device may have been made current since (Audio::Use takes the new one first).
        if (alcGetCurrentContext() == ctx_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx_);
        alcCloseDevice(dev_);
    }
    std::unique_ptr<AudioVoice> CreateVoice() {
        alcMakeContextCurrent(ctx_);
        return std::make_unique<OpenAlVoice>(ext_, pump_);
    }
    const char* name() const { return name_.c_str(); }
    ALCdevice* device() const { return dev_; }
    StreamPump& pump() { return *pump_; }

private:
    ALCdevice* dev_;
    ALCcontext* ctx_;
    AlExt ext_;
    std::shared_ptr<StreamPump> pump_;
    std::string name_;
};

class OpenAlDevice : public AudioDevice {
public:
    OpenAlDevice(ALCdevice* dev, ALCcontext* ctx) : al_(dev, ctx, true) {}
    const char* name() const override { return al_.name(); }
    bool RealTime() const override { return true; }
    std::unique_ptr<AudioVoice> CreateVoice() override { return al_.CreateVoice(); }
    void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }

private:
    AlContext al_;
};

using LoopbackOpen = ALCdevice*(ALC_APIENTRY*)(const ALCchar*);
using RenderSamples = void(ALC_APIENTRY*)(ALCdevice*, ALCvoid*, ALCsizei);

class OfflineDevice : public OpenAlOffline {
public:
    OfflineDevice(ALCdevice* dev, ALCcontext* ctx, RenderSamples render, int rate)
        : al_(dev, ctx, false), render_(render), rate_(rate) {}
    const char* name() const override { return "openal: offline"; }
    bool RealTime() const override { return true; }
    std::unique_ptr<AudioVoice> CreateVoice() override { return al_.CreateVoice(); }
    void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }
    const std::vector<float>& Render(int frames) override {
        out_.assign(size_t(std::max(frames, 0)) * 2, 0.0f);
        if (frames > 0) render_(al_.device(), out_.data(), frames);
        return out_;
    }
    void PumpStreams() override { al_.pump().PumpAll(); }
    int rate() const override { return rate_; }

private:
    AlContext al_;
    RenderSamples render_;
    int rate_;
    std::vector<float> out_;
};
}  // namespace

std::unique_ptr<AudioDevice> Audio::MakeOpenAlDevice() {
    ALCdevice* dev = alcOpenDevice(nullptr);
    if (!dev) {
        LogError("OpenAL: no sound device opens");
        return nullptr;
    }
    // No effect sends: the game uses none, and each voice would keep their filters (0.8 MB).
    const ALCint attrs[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
    ALCcontext* ctx = alcCreateContext(dev, attrs);
    if (!ctx || !alcMakeContextCurrent(ctx)) {
        LogError("OpenAL: the device opened but no context could be made");
        if (ctx) alcDestroyContext(ctx);
        alcCloseDevice(dev);
        return nullptr;
    }
    return std::make_unique<OpenAlDevice>(dev, ctx);
}

std::unique_ptr<OpenAlOffline> OpenAlOffline::Make(int rate) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return nullptr;
    auto open =
        reinterpret_cast<LoopbackOpen>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render =
        reinterpret_cast<RenderSamples>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !render) return nullptr;
    ALCdevice* dev = open(nullptr);
    if (!dev) return nullptr;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            rate,
                            0};
    ALCcontext* ctx = alcCreateContext(dev, attrs);
    if (!ctx || !alcMakeContextCurrent(ctx)) {
        if (ctx) alcDestroyContext(ctx);
        alcCloseDevice(dev);
        return nullptr;
    }
    return std::make_unique<OfflineDevice>(dev, ctx, render, rate);
}

}  // namespace engine
