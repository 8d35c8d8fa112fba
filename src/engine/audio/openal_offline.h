#pragma once
// OpenAL Soft on a loopback device: the real mixer, the real voices and their stream queues, but
// it mixes only when Render is called, and the queues of streamed clips are refilled only when
// PumpStreams is called (a real device refills them on a thread of its own). Tests and benchmarks
// use it to compare what is played and where the position stands, to the sample and at any
// speed, without a sound card.
//
//   auto dev = engine::OpenAlOffline::Make(44100);   // null when OpenAL has no loopback
//   engine::OpenAlOffline* al = dev.get();
//   engine::Audio::Use(std::move(dev));
//   ... al->PumpStreams(); const std::vector<float>& mixed = al->Render(441);
#include <memory>
#include <vector>

#include "engine/audio/audio_device.h"

namespace engine {

class OpenAlOffline : public AudioDevice {
public:
    // Mixes the next `frames` sample frames: stereo, interleaved, as floats (at full scale 1),
    // so that no dither is added and the same sound mixes to the same numbers.
    virtual const std::vector<float>& Render(int frames) = 0;
    // One pass of the stream pump: every streamed voice's played blocks are taken back and its
    // queue filled up again.
    virtual void PumpStreams() = 0;
    virtual int rate() const = 0;

    static std::unique_ptr<OpenAlOffline> Make(int rate);
};

}  // namespace engine
