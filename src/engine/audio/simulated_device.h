#pragma once
// A sound device that plays in real time against a clock its owner moves on: what the game's
// music clock meets on a real device, without a sound card and without waiting. Its reports are
// those of a mixing device: the position moves in steps of the mixing period, and a started
// voice is heard only after the output latency. Tests and benchmarks of the run's timing use it,
// headless at any frame rate.
//
//   auto dev = std::make_unique<engine::SimulatedDevice>(0.02, 0.04);
//   engine::SimulatedDevice* sim = dev.get();
//   options.audioDevice = [&] { return std::move(dev); };   // engine::AppOptions
//   ... after every frame: sim->Advance(frameSeconds);
//   sim->Heard(*clip)   // seconds into the clip being heard at this moment
#include <memory>
#include <vector>

#include "engine/audio/audio_device.h"

namespace engine {

class SimulatedDevice : public AudioDevice {
public:
    // period: seconds between the position reports; latency: seconds from a start to the ear.
    explicit SimulatedDevice(double period = 0.02, double latency = 0.04);

    const char* name() const override { return "simulated"; }
    bool RealTime() const override { return true; }
    std::unique_ptr<AudioVoice> CreateVoice() override;
    void SetListenerGain(float) override {}

    // Moves the device's clock on (the real time that passed).
    void Advance(double seconds);
    double now() const { return clock_->now; }
    // The position being heard now of the last voice that played the clip (0 when none has).
    double Heard(const AudioClip& clip) const;

    struct Clock {
        double now = 0.0;
        double period = 0.02;
        double latency = 0.04;
    };

private:
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<std::vector<std::weak_ptr<AudioVoice>>> voices_;
};

}  // namespace engine
