#pragma once
// A player for one clip at a time on the current sound device.
//   Play()     starts from the beginning (or from a time set while stopped); after Pause() it
//              resumes; while playing it starts over.
//   Pause() / UnPause()   hold and resume.  Stop()   ends and goes back to the start.
// A finished (not looping) clip stops by itself and its time returns to 0.
#include <cstdint>
#include <memory>

#include "engine/core/component.h"

namespace engine {

class AudioClip;
class AudioVoice;

class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // A new clip stops the old one.
    void SetClip(std::shared_ptr<AudioClip> clip);

    bool playOnAwake = false;  // play when enabled (decided at the first update after)

    void Play();
    void Pause();
    void UnPause();
    void Stop();
    bool isPlaying();
    bool isPaused() const { return paused_; }

    // Seconds into the clip of what is heard now (latency taken off, smoothed).
    double time();
    // The device's own report (latency taken off, not smoothed); the music clock reads it.
    double rawTime();
    void SetTime(double seconds);

    float pitch() const { return pitch_; }
    void SetPitch(float pitch);
    // Time-stretch: the clip plays `tempo` times as fast with its pitch kept (0.25 to 4; 1 plays
    // it as it is). time() and SetTime() stay seconds into the clip.
    double tempo() const { return tempo_; }
    void SetTempo(double tempo);
    float volume() const { return volume_; }
    void SetVolume(float volume);  // 0..1
    bool mute() const { return mute_; }
    void SetMute(bool mute);
    bool loop() const { return loop_; }
    void SetLoop(bool loop);

    // Bumped whenever playback jumps on purpose (a start from the top, a seek, a new clip), so
    // whoever follows the position knows a jump back is not the clock running backwards.
    uint64_t jumps() const { return jumps_; }
    // True when the position follows a real device's clock, false on the null device.
    bool realTime();

    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

    // Every source drops its voice before the device changes (Audio::Init / Shutdown) and
    // takes a new one, with its state, when next used.
    static void ReleaseAllVoices();

    // The gain that reaches the device: the volume times the clip's own gain, 0 when muted.
    float EffectiveGain() const;

private:
    AudioVoice* Voice();
    void ApplyAll(AudioVoice& v);

    std::shared_ptr<AudioClip> clip_;
    std::unique_ptr<AudioVoice> voice_;
    uint64_t voiceGeneration_ = 0;
    float pitch_ = 1.0f;
    double tempo_ = 1.0;
    float volume_ = 1.0f;
    bool mute_ = false;
    bool loop_ = false;
    bool paused_ = false;
    bool awakePending_ = false;
    uint64_t jumps_ = 0;
    // Kept across a device change.
    double savedTime_ = 0.0;
    bool savedPlaying_ = false;
};

}  // namespace engine
