#pragma once
// The sound device behind every AudioSource. Two backends: OpenAL Soft (a real device) and the
// null device, which plays nothing and advances each playing voice with the frame's unscaled
// time times its pitch (its tempo is the music clock's business: see MusicClock). Until Audio::Init opens a device the null device is used, so headless
// runs and tests never wait on a sound card.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class AudioClip;

// One playing sound on the device.
class AudioVoice {
public:
    virtual ~AudioVoice() = default;
    virtual void SetClip(std::shared_ptr<const AudioClip> clip) = 0;
    virtual void Play() = 0;   // from the current position
    virtual void Pause() = 0;  // keeps the position
    virtual void Stop() = 0;   // back to the start
    virtual void SetPitch(float pitch) = 0;
    // Plays the clip `tempo` times as fast with its pitch kept (time-stretched); positions stay
    // seconds into the clip. Pitch comes on top, as a change of speed and pitch together.
    virtual void SetTempo(double tempo) = 0;
    virtual void SetGain(float gain) = 0;
    virtual void SetLoop(bool loop) = 0;
    // Seconds into the clip of what is being heard now (latency taken off), smoothed so that
    // it moves evenly and never backwards while playing.
    virtual double Position() = 0;
    // The same without smoothing: the device's own report, latency taken off.
    virtual double RawPosition() = 0;
    virtual void SetPosition(double seconds) = 0;
    // Playing (not paused, not finished).
    virtual bool IsPlaying() = 0;
    // The gain the device applies now (source gain; the listener's comes on top).
    virtual float Gain() const = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual const char* name() const = 0;
    // True when playback runs on the device's own clock (OpenAL), false when it follows the
    // frame clock (the null device).
    virtual bool RealTime() const = 0;
    virtual std::unique_ptr<AudioVoice> CreateVoice() = 0;
    virtual void SetListenerGain(float gain) = 0;
};

enum class AudioMode {
    Auto,    // OpenAL when a device opens, else the null device (with a log line)
    OpenAL,  // OpenAL or nothing: Init returns false when no device opens
    Null,
};

class Audio {
public:
    // Opens the device; sources made before keep their state and move to the new device.
    static bool Init(AudioMode mode = AudioMode::Auto);
    // Takes this device (a simulated one in tests and benchmarks); sources move to it as on Init.
    static void Use(std::unique_ptr<AudioDevice> device);
    static void Shutdown();  // back to the null device
    static AudioDevice& Device();
    static bool IsNull();
    // Bumped by every Init/Shutdown so sources know to move to the new device.
    static uint64_t generation();

    static std::unique_ptr<AudioDevice> MakeNullDevice();
    // Null when no OpenAL device opens (the reason is logged).
    static std::unique_ptr<AudioDevice> MakeOpenAlDevice();
};

// The listener's volume over every source, 0..1 (the game's master volume).
class AudioListener {
public:
    static float volume();
    static void SetVolume(float v);
};

}  // namespace engine
