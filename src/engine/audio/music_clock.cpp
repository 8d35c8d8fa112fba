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
        r.tempo = s->tempo();
        r.jumps = s->jumps();
        r.realTime = s->realTime();
        return r;
    });
}

void MusicClock::Bind(Reader reader) {
    reader_ = std::move(reader);
    haveLast_ = false;
    smoother_ = PlaybackSmoother{};
    advance_ = frameTime_ = lastFrame_ = debt_ = startedAt_ = offsetDue_ = 0.0;
    playing_ = snapped_ = hearing_ = lastPlayingFrame_ = false;
}

void MusicClock::Unbind() {
    Bind(Reader{});
}

double MusicClock::Position() const {
    return RawPosition() - offset * tempo_;
}

double MusicClock::RawPosition() const {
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
    r.tempo = r.tempo > 0.0 ? r.tempo : 1.0;
    tempo_ = r.tempo;
    const double before = smoother_.value();
    const bool jumped = !haveLast_ || r.jumps != last_.jumps;
    const bool started = r.playing && (jumped || !last_.playing);
    playing_ = r.playing;
    smoother_.snapThreshold = snapThreshold;

    if (jumped) {
        smoother_.Reset(r.position);
        snapped_ = true;
    }
    if (!r.playing) {
        // Paused or finished: the clock holds where the music stopped.
        hearing_ = false;
    } else if (!r.realTime) {
        // The frames are the song's: at a tempo they are that much shorter, and the voice, which
        // moves on them, moves that much less.
        frameTime_ = realSeconds * r.tempo;
        if (!jumped) {
            if (before - r.position > snapThreshold) {
                smoother_.Reset(r.position);  // looped round
                snapped_ = true;
            } else {
                smoother_.Reset(std::max(before, r.position));
                advance_ = smoother_.value() - before;
            }
        }
    } else {
        if (started) {
            // Started or resumed: nothing counts until the device's report moves off the start,
            // which it does once the sound reaches the ear (the output latency) and the mixer
            // reports it. The frame the run spent before the song began is taken back too.
            hearing_ = false;
            startedAt_ = r.position;
            debt_ = lastPlayingFrame_ ? 0.0 : lastFrame_;
        }
        if (!hearing_) {
            if (r.position > startedAt_) {
                hearing_ = true;
                smoother_.Reset(std::max(before, r.position));
            }
        } else {
            smoother_.sink = sink;
            smoother_.Update(r.position, realSeconds, double(r.pitch) * r.tempo);
            snapped_ = smoother_.snapped();
        }
        if (!snapped_ || smoother_.value() >= before) advance_ = smoother_.value() - before;
        if (snapped_ && jumped) advance_ = 0.0;
        frameTime_ = r.pitch > 1e-6f ? advance_ / double(r.pitch) : realSeconds;
        if (debt_ > 0.0) {
            const double pay = std::min(debt_, 0.5 * frameTime_);  // at most half of each frame
            frameTime_ -= pay;
            debt_ -= pay;
        }
    }
    if (!r.playing || !r.realTime) debt_ = 0.0;
    // On the null device the music follows the frames, so holding the run back would hold the
    // music back with it: the offset there only shows in Position().
    if (started) offsetDue_ = offset * r.tempo;
    if (!r.playing || !r.realTime) {
        offsetDue_ = 0.0;
    } else if (offsetDue_ != 0.0) {
        const double half = 0.5 * frameTime_;
        const double pay = std::clamp(offsetDue_, -half, half);
        frameTime_ -= pay;
        offsetDue_ -= pay;
    }
    lastFrame_ = frameTime_;
    lastPlayingFrame_ = r.playing;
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
