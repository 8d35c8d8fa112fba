#pragma once
// The run's clock taken from the music. Each frame it reads the playing source's report (what
// was heard at the device's last mix, latency taken off) and keeps an estimate of what is heard
// now (see PlaybackSmoother): it never runs backwards and takes the report as it is only on a
// large jump (more than snapThreshold) or when the source was restarted or seeked on purpose.
// After a start or resume nothing counts until the report moves (the sound has reached the
// ear), and the frame the run went on before the song began is taken back from the next frames,
// half a frame at most each, so the run and its song start together.
//
// On the null device the source already follows the frame clock exactly, so the clock is simply
// the source's position and the frame time is the real frame time (times the tempo).
//
// A time-stretched song (a tempo other than 1, the pitch kept) moves tempo song seconds per
// second, and the run follows the song: a frame lasts the song time gained (over the pitch), so
// at 0.5x the whole run plays in slow motion and every landing still meets its note as heard.
// The player's offsets are real seconds of delay and count as offset x tempo of song.
//
//   engine::MusicClock clock;
//   clock.Bind(musicSource);
//   engine::App::SetFrameTimeSource(clock.FrameTimeSource());   // frames follow the music
#include <cstdint>
#include <functional>

#include "engine/app/app.h"
#include "engine/audio/playback_smoother.h"
#include "engine/core/object.h"

namespace engine {

class AudioSource;

class MusicClock {
public:
    // What the clock reads from its source each frame.
    struct Reading {
        bool playing = false;
        double position = 0.0;  // seconds into the clip, latency taken off
        float pitch = 1.0f;
        uint64_t jumps = 0;    // changes when playback was restarted or seeked on purpose
        bool realTime = true;  // false: the position already follows the frame clock
        double tempo = 1.0;    // time-stretch: song seconds per second beside the pitch
    };
    using Reader = std::function<Reading()>;

    double snapThreshold = 0.2;  // seconds of drift taken at once instead of smoothed
    // Seconds per second the clock may sink towards the reports when it runs ahead of them (a
    // device clock a little slower than the frame clock).
    double sink = 0.002;
    // The player's audio offset in seconds: how much later the sound reaches the ear than the
    // device reports (a wireless headset, a slow mixer). Position() reports the song as heard,
    // and at every start or resume the frame times pay the offset back (positive: the run is
    // held back; negative: it is pushed ahead), half a frame at most each, so the run's landings
    // move by it without a jump. A change applies from the next start. On the null device the
    // music follows the frames, so only Position() moves.
    double offset = 0.0;

    void Bind(AudioSource* source);
    void Bind(Reader reader);  // any position source (tests, a video)
    void Unbind();
    bool bound() const { return static_cast<bool>(reader_); }

    // Called once per frame (before the game's update) with the real time since the last one.
    // Returns the new position.
    double Update(double realSeconds);

    // Seconds into the song as heard, smoothed. Between updates on the null device this is
    // the source's own position.
    double Position() const;
    // The same before the audio offset is taken off: what the device reports.
    double RawPosition() const;
    // Song seconds gained by the last update (never negative).
    double LastAdvance() const { return advance_; }
    // How long the last frame should count as for the game: the song time gained divided by the
    // pitch, or the real time when the music is not playing or jumped on purpose (on the null
    // device, the real time times the tempo while it plays).
    double FrameTime() const { return frameTime_; }
    bool playing() const { return playing_; }
    // The last update took the source's report as it was (jump, seek, restart).
    bool snapped() const { return snapped_; }

    // A frame-time source for App::SetFrameTimeSource. The clock must outlive its use there.
    FrameTimeSource MakeFrameTimeSource();

private:
    Reader reader_;
    Reading last_;
    bool haveLast_ = false;
    PlaybackSmoother smoother_;
    double advance_ = 0.0;
    double frameTime_ = 0.0;
    bool playing_ = false;
    bool snapped_ = false;
    bool hearing_ = false;  // the report has moved since the music (re)started
    double startedAt_ = 0.0;
    double lastFrame_ = 0.0;  // the frame time given last
    bool lastPlayingFrame_ = false;
    double debt_ = 0.0;       // seconds the run went on before the song began, to be taken back
    double offsetDue_ = 0.0;  // offset still to be paid by the frame times since the last start
    double tempo_ = 1.0;      // of the last reading
};

}  // namespace engine
