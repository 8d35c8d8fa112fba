#include "engine/audio/music_clock.h"

#include <algorithm>

#include "engine/audio/audio_source.h"

namespace engine {

void MusicClock::Bind(AudioSource* source) {
    Ref<AudioSource> ref(source);
    Bind([ref]() -> Reading {
        AudioSource* s = ref.Get();
        if (!s) return Reading{};
        Reading r;
        r.playing = s->isPlaying();
        r.position = s->rawTime();
        r.pitch = s->pitch();
        r.jumps = s->jumps();
        r.realTime = s->realTime();
        return r;
    });
}

void MusicClock::Bind(Reader reader) {
    reader_ = std::move(reader);
    haveLast_ = false;
    smoother_ = PlaybackSmoother{};
    advance_ = frameTime_ = 0.0;
    playing_ = snapped_ = false;
}

void MusicClock::Unbind() {
    Bind(Reader{});
}

double MusicClock::Position() const {
    if (reader_ && haveLast_ && !last_.realTime) {
        // The null device moves with the frame clock: its report is exact at any moment.
        Reading r = reader_();
        double v = smoother_.value();
        if (r.jumps != last_.jumps || v - r.position > snapThreshold) return r.position;
        return std::max(v, r.position);
    }
    return smoother_.value();
}

double MusicClock::Update(double realSeconds) {
    realSeconds = std::max(0.0, realSeconds);
    advance_ = 0.0;
    frameTime_ = realSeconds;
    snapped_ = false;
    if (!reader_) {
        playing_ = false;
        return smoother_.value();
    }
    Reading r = reader_();
    const double before = smoother_.value();
    const bool jumped = !haveLast_ || r.jumps != last_.jumps;
    playing_ = r.playing;
    smoother_.snapThreshold = snapThreshold;

    if (jumped) {
        smoother_.Reset(r.position);
        snapped_ = true;
    } else if (!r.playing) {
        // Paused or finished: the clock holds where the music stopped.
    } else if (!r.realTime) {
        if (before - r.position > snapThreshold) {
            smoother_.Reset(r.position);  // looped round
            snapped_ = true;
        } else {
            smoother_.Reset(std::max(before, r.position));
            advance_ = smoother_.value() - before;
        }
    } else {
        smoother_.Update(r.position, realSeconds, r.pitch, correction);
        snapped_ = smoother_.snapped();
        if (!snapped_ || smoother_.value() >= before) advance_ = smoother_.value() - before;
    }
    if (r.playing && !jumped && r.realTime && !(snapped_ && advance_ <= 0.0))
        frameTime_ = r.pitch > 1e-6f ? advance_ / double(r.pitch) : realSeconds;
    last_ = r;
    haveLast_ = true;
    return smoother_.value();
}

FrameTimeSource MusicClock::MakeFrameTimeSource() {
    return [this](double realSeconds) {
        Update(realSeconds);
        return FrameTime();
    };
}

}  // namespace engine
