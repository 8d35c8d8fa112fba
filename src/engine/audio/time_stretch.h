#pragma once
// A clip played slower or faster with its pitch kept (Rubber Band's real-time stretcher). A
// TimeStretchStream reads a clip at `tempo` times its speed: frame k of the stream is what the
// clip holds at frame k x tempo, to the sample (the stretcher's start padding and delay are
// taken care of at every seek), so a position in the stream maps straight back to the song.
//
// The stretching runs on a worker thread of the stream's own, which keeps up to aheadSeconds
// of stretched sound ready. Reading only copies what is ready: the device's stream pump, which
// reads under its voice's lock, never waits on the stretcher, and neither does the game's
// thread that asks that voice for its position. Ready() says how much can be read now.
//
//   engine::TimeStretchStream s(clip, 0.75);   // 0.75x: 4 minutes of song play in 5:20
//   s.Seek(s.FrameOf(30.0));                    // 30 s into the song
//   if (s.Ready() >= 8192) s.Read(block.data(), 8192);
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

class TimeStretchStream : public ClipStream {
public:
    // Throws AudioError for a tempo outside [minTempo, maxTempo] or a clip without sound.
    TimeStretchStream(std::shared_ptr<const AudioClip> clip, double tempo,
                      double aheadSeconds = 1.5);
    ~TimeStretchStream() override;
    TimeStretchStream(const TimeStretchStream&) = delete;
    TimeStretchStream& operator=(const TimeStretchStream&) = delete;

    static constexpr double minTempo = 0.25;
    static constexpr double maxTempo = 4.0;
    // Stream frames of a clip of `clipFrames` frames played at `tempo`.
    static int64_t StretchedFrames(int64_t clipFrames, double tempo);

    // Moves to a stream frame (clamped); a seek to where the reader already stands with nothing
    // read since keeps what was made ready (a voice that seeks again before it plays).
    void Seek(int64_t frame) override;
    // Up to `frames` frames, never more than Ready(); 0 at the end (or when nothing is ready).
    int Read(int16_t* out, int frames) override;
    int64_t tell() const override;
    int64_t Ready() const override;
    // Blocks until `frames` frames are ready (or the stream's end is); false on the time-out.
    bool WaitReady(int64_t frames, double timeoutSeconds);

    int64_t frames() const { return total_; }
    double tempo() const { return tempo_; }
    int channels() const { return channels_; }
    // The stream frame of a time into the clip, and back.
    int64_t FrameOf(double clipSeconds) const;
    double ClipSeconds(double streamFrame) const;

private:
    void Work();

    std::shared_ptr<const AudioClip> clip_;
    double tempo_;
    int channels_;
    int rate_;
    int64_t total_;

    mutable std::mutex m_;
    std::condition_variable cv_;  // the worker waits for room or a seek; readers for sound
    std::vector<int16_t> ring_;   // interleaved, capacity_ frames
    size_t capacity_ = 0;
    size_t head_ = 0;       // first ready frame in the ring
    size_t size_ = 0;       // ready frames
    int64_t readPos_ = 0;   // stream frame the next Read starts at
    int64_t madeTo_ = 0;    // stream frame after the last one made ready
    bool touched_ = false;  // read since the last seek
    uint64_t seekGen_ = 1;  // bumped by every seek the worker must follow
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace engine
