/*
 * Draws a random wait after each failure and holds the next try back until a shared clock has
 * passed it. Failed() sets the end time that Ready() and WaitLeft() compare with Now(), and
 * Succeeded() clears it. The clock and the random generator are process-wide behind one mutex,
 * while the count and the end time belong to each Backoff.
 */
#include "engine/net/backoff.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>

namespace engine::net {
namespace {

struct ClockState {
    std::mutex mutex;
    std::shared_ptr<std::function<double()>> clock;
    std::mt19937_64 jitter{std::random_device{}()};
};

ClockState& C() {
    static ClockState c;
    return c;
}

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Uniform(double top) {
    ClockState& c = C();
    std::lock_guard lock(c.mutex);
    return std::uniform_real_distribution<double>(0.0, top)(c.jitter);
}

}  // namespace

Backoff::Backoff(double baseSeconds, double capSeconds)
    : base_(std::max(0.0, baseSeconds)), cap_(std::max(base_, capSeconds)) {}

bool Backoff::Ready() const {
    return failures_ == 0 || Now() >= notBefore_;
}

double Backoff::WaitLeft() const {
    return failures_ == 0 ? 0.0 : std::max(0.0, notBefore_ - Now());
}

double Backoff::Failed() {
    // 2^(n-1) stops growing long before it could overflow: the cap is reached by then.
    const int exponent = std::min(failures_, 40);
    ++failures_;
    // With the defaults the window is 1 s after the first failure, 128 s after the eighth and 180
    // s from the ninth on, where 256 is cut to the cap.
    const double window = std::min(cap_, base_ * std::ldexp(1.0, exponent));
    const double wait = Uniform(window);
    notBefore_ = Now() + wait;
    return wait;
}

void Backoff::Succeeded() {
    failures_ = 0;
    notBefore_ = 0;
}

double Backoff::Now() {
    std::shared_ptr<std::function<double()>> clock;
    {
        ClockState& c = C();
        std::lock_guard lock(c.mutex);
        clock = c.clock;
    }
    // Called outside the lock; the copied pointer keeps the function alive if SetClock() replaces
    // it meanwhile.
    return clock ? (*clock)() : SteadySeconds();
}

void Backoff::SetClock(std::function<double()> clock) {
    ClockState& c = C();
    std::lock_guard lock(c.mutex);
    c.clock = clock ? std::make_shared<std::function<double()>>(std::move(clock)) : nullptr;
}

void Backoff::SeedJitter(uint64_t seed) {
    ClockState& c = C();
    std::lock_guard lock(c.mutex);
    c.jitter.seed(seed);
}

}  // namespace engine::net
