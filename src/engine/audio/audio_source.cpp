/*
 * Holds a player's settings and drives the voice that sounds them. Setters store a value, clamped
 * where it has a range, and pass it on through Voice(), which makes a voice when there is none for
 * the current device generation and replays settings, position and playing state into it. A static
 * list of live sources lets a device change save them together. jumps_ rises on clip changes,
 * starts from the top and seeks.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/time_stretch.h"

namespace engine {

namespace {
std::vector<AudioSource*>& AllSources() {
    static std::vector<AudioSource*> all;
    return all;
}
}  // namespace

AudioSource::AudioSource() {
    AllSources().push_back(this);
}

AudioSource::~AudioSource() {
    std::erase(AllSources(), this);
}

// Has to run while the old device still exists, since it reads position and playing state from the
// voices before destroying them. Voice() puts both back later.
void AudioSource::ReleaseAllVoices() {
    for (AudioSource* s : AllSources()) {
        if (!s->voice_) continue;
        s->savedTime_ = s->voice_->Position();
        s->savedPlaying_ = s->voice_->IsPlaying();
        s->voice_.reset();
    }
}

AudioVoice* AudioSource::Voice() {
    if (voice_ && voiceGeneration_ == Audio::generation()) return voice_.get();
    if (voice_) {
        savedTime_ = voice_->Position();
        savedPlaying_ = voice_->IsPlaying();
        voice_.reset();
    }
    voice_ = Audio::Device().CreateVoice();
    voiceGeneration_ = Audio::generation();
    // Order matters: the clip comes before the position, and the position before Play, so that
    // sound resumes at the saved second.
    ApplyAll(*voice_);
    if (clip_ && savedTime_ > 0.0) voice_->SetPosition(savedTime_);
    if (clip_ && savedPlaying_) voice_->Play();
    savedTime_ = 0.0;
    savedPlaying_ = false;
    return voice_.get();
}

// Mute leaves volume_ alone, so unmuting restores it. Volume 0.5 with a clip gain of 2 gives 1.0.
float AudioSource::EffectiveGain() const {
    return mute_ ? 0.0f : volume_ * (clip_ ? clip_->gain() : 1.0f);
}

void AudioSource::ApplyAll(AudioVoice& v) {
    v.SetTempo(tempo_);  // first, so that the clip is given to the voice once
    v.SetClip(clip_);
    v.SetPitch(pitch_);
    v.SetGain(EffectiveGain());
    v.SetLoop(loop_);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    clip_ = std::move(clip);
    paused_ = false;
    ++jumps_;
    savedTime_ = 0.0;
    savedPlaying_ = false;
    if (voice_ && voiceGeneration_ == Audio::generation()) {
        voice_->SetClip(clip_);
        voice_->SetGain(EffectiveGain());  // the new clip's own gain
    }
}

// Resumes after a pause without counting a jump; while playing, starts over from the top;
// otherwise plays from the voice's position, so a SetTime made while stopped is kept.
void AudioSource::Play() {
    awakePending_ = false;
    AudioVoice* v = Voice();
    if (!clip_) return;
    if (paused_) {
        paused_ = false;
        v->Play();
        return;
    }
    if (v->IsPlaying()) {
        v->Stop();
        ++jumps_;
    } else if (v->Position() <= 0.0) {
        ++jumps_;  // a start from the top
    }
    v->Play();
}

void AudioSource::Pause() {
    AudioVoice* v = Voice();
    // paused_ is set only if sound was playing, so UnPause cannot start a stopped source.
    if (v->IsPlaying()) {
        v->Pause();
        paused_ = true;
    }
}

void AudioSource::UnPause() {
    if (!paused_) return;
    paused_ = false;
    Voice()->Play();
}

void AudioSource::Stop() {
    awakePending_ = false;
    paused_ = false;
    Voice()->Stop();
}

bool AudioSource::isPlaying() {
    return clip_ && Voice()->IsPlaying();
}

double AudioSource::time() {
    return clip_ ? Voice()->Position() : 0.0;
}

double AudioSource::rawTime() {
    return clip_ ? Voice()->RawPosition() : 0.0;
}

void AudioSource::SetTime(double seconds) {
    if (!clip_) return;
    ++jumps_;
    Voice()->SetPosition(std::clamp(seconds, 0.0, clip_->length()));
}

void AudioSource::SetPitch(float pitch) {
    pitch_ = std::max(0.0f, pitch);
    Voice()->SetPitch(pitch_);
}

void AudioSource::SetTempo(double tempo) {
    tempo_ = std::clamp(tempo, TimeStretchStream::minTempo, TimeStretchStream::maxTempo);
    Voice()->SetTempo(tempo_);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    Voice()->SetGain(EffectiveGain());
}

void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    Voice()->SetGain(EffectiveGain());
}

void AudioSource::SetLoop(bool loop) {
    loop_ = loop;
    Voice()->SetLoop(loop_);
}

bool AudioSource::realTime() {
    return Audio::Device().RealTime();
}

void AudioSource::OnEnable() {
    // Decided at the first update, so that code making a player can set its clip first.
    awakePending_ = true;
}

void AudioSource::Update() {
    if (!awakePending_) return;
    awakePending_ = false;
    // A source already playing is left alone, as Play would start it over.
    if (playOnAwake && clip_ && !isPlaying()) Play();
}

void AudioSource::OnDisable() {
    awakePending_ = false;
    // A switched-off player falls silent, as one that was never started.
    if (voice_) Stop();
}

}  // namespace engine
