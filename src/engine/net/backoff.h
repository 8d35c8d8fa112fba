#pragma once
// How long to wait before asking a server again after a failure: exponential back-off with full
// jitter. After the n-th failure in a row the next try waits a time drawn evenly from
// [0, min(cap, base * 2^(n-1))], so many clients that failed together do not come back together,
// and a server that stays down sees each client about once per cap. A success starts again.
//
//   engine::net::Backoff backoff;               // 1 s base, 180 s cap
//   if (!backoff.Ready()) return;               // not yet: ask again on a later frame
//   if (Fetch()) backoff.Succeeded(); else backoff.Failed();
//
// The time comes from one process-wide clock (seconds, steady) that tests replace, so a minute
// of retries takes no real time in a test. The draws come from a generator of the back-off's
// own, not the game's: retries come on the network's timing and must not shift a run's numbers.
// A Backoff is not locked: one owner (or the owner's lock) at a time.
#include <cstdint>
#include <functional>

namespace engine::net {

class Backoff {
public:
    static constexpr double kBaseSeconds = 1.0;
    static constexpr double kCapSeconds = 180.0;

    explicit Backoff(double baseSeconds = kBaseSeconds, double capSeconds = kCapSeconds);

    // True when no failure is waiting out its time.
    bool Ready() const;
    // Seconds until Ready() (0 when ready).
    double WaitLeft() const;
    // Counts a failure and draws the time of the next try; returns the wait drawn.
    double Failed();
    void Succeeded();
    int Failures() const { return failures_; }
    // The clock time before which the next try must not start (0 before any failure).
    double NotBefore() const { return notBefore_; }

    // The clock every Backoff reads: seconds of a steady clock unless a test sets its own (an
    // empty function puts the steady clock back). Safe to read from any thread.
    static double Now();
    static void SetClock(std::function<double()> clock);
    // Seeds the draws of every Backoff (tests, for a repeatable count).
    static void SeedJitter(uint64_t seed);

private:
    double base_, cap_;
    int failures_ = 0;
    double notBefore_ = 0;
};

}  // namespace engine::net
