#pragma once
// Practice: a run of a song at a rate of 0.5x to 1.5x (in steps of 0.05, the music
// time-stretched with its pitch kept and the whole run following it) and, optionally, a part of
// the song to loop (start and end in seconds). A practice run books nothing: no score, star,
// crown, coin, task, challenge day or leaderboard entry, and it costs no energy.
//
// A screen asks for one by setting the request just before it posts the run's GamePlay; the
// run takes it as it sets up (and keeps it for a restart). A request not taken by the next
// set-up is not left for a later one.
//
//   PracticeSettings p;
//   p.on = true; p.rate = 0.75; p.loopStart = 31.5; p.loopEnd = 48.0;
//   if (auto bad = p.Problem(songSeconds)) ShowTip(*bad);
//   PracticeRequest::Set(p);   // then post MainSceneEvent::GamePlay
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tavorix {

struct PracticeSettings {
    static constexpr double kMinRate = 0.5;
    static constexpr double kMaxRate = 1.5;
    static constexpr double kRateStep = 0.05;
    // The shortest part worth looping, in seconds.
    static constexpr double kMinLoopSeconds = 2.0;

    bool on = false;
    double rate = 1.0;
    double loopStart = -1.0;  // seconds into the song; both -1: no loop
    double loopEnd = -1.0;

    bool HasLoop() const { return on && loopStart >= 0.0 && loopEnd > loopStart; }
    // What is wrong with these settings for a song of songSeconds, as the player reads it;
    // nothing when they are good.
    std::optional<std::string> Problem(double songSeconds) const {
        if (!on) return std::nullopt;
        if (!std::isfinite(rate) || rate < kMinRate - 1e-9 || rate > kMaxRate + 1e-9)
            return "The rate goes from 0.5x to 1.5x.";
        if (std::abs(SnapRate(rate) - rate) > 1e-6) return "The rate goes in steps of 0.05.";
        if (loopStart == -1.0 && loopEnd == -1.0) return std::nullopt;
        if (!std::isfinite(loopStart) || !std::isfinite(loopEnd) || loopStart < 0.0 ||
            loopEnd <= loopStart)
            return "The loop needs a start before its end.";
        if (loopEnd - loopStart < kMinLoopSeconds - 1e-9) return "The loop is shorter than 2 s.";
        if (songSeconds > 0.0 && loopEnd > songSeconds + 1e-6)
            return "The loop ends after the song.";
        return std::nullopt;
    }
    // The nearest rate of the steps, within the range.
    static double SnapRate(double r) {
        if (!std::isfinite(r)) return 1.0;
        r = std::clamp(r, kMinRate, kMaxRate);
        return std::round(r / kRateStep) * kRateStep;
    }
    // "0.75x"
    static std::string RateText(double r) {
        const int hundredths = int(std::lround(SnapRate(r) * 100.0));
        std::string s = std::to_string(hundredths / 100) + "." +
                        std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10);
        if (s.size() > 3 && s.back() == '0') s.pop_back();
        return s + "x";
    }
    bool operator==(const PracticeSettings&) const = default;

    // The song's sections for the loop's bar, in seconds, from its note times (ms, in order):
    // a section starts at the first note and at every note after a rest of two beats or more,
    // and one longer than 32 beats is marked every 32 beats (its phrases).
    static std::vector<double> Sections(const std::vector<int>& noteTimesMs, float bpm) {
        std::vector<double> out;
        if (noteTimesMs.empty() || !(bpm > 0.0f)) return out;
        const double beat = 60.0 / double(bpm);
        auto phrases = [&](double from, double to) {
            for (double t = from + 32.0 * beat; t < to - 4.0 * beat; t += 32.0 * beat)
                out.push_back(t);
        };
        double start = noteTimesMs.front() / 1000.0;
        out.push_back(start);
        for (size_t i = 1; i < noteTimesMs.size(); ++i) {
            const double prev = noteTimesMs[i - 1] / 1000.0, t = noteTimesMs[i] / 1000.0;
            if (t - prev >= 2.0 * beat - 1e-9) {
                phrases(start, prev);
                start = t;
                out.push_back(t);
            }
        }
        phrases(start, noteTimesMs.back() / 1000.0);
        std::sort(out.begin(), out.end());
        return out;
    }
};

class PracticeRequest {
public:
    static void Set(const PracticeSettings& p) { pending_ = p; }
    // The request, once: the next call gives a normal run's settings.
    static PracticeSettings Take() {
        PracticeSettings p = pending_;
        pending_ = PracticeSettings{};
        return p;
    }
    static const PracticeSettings& Pending() { return pending_; }

private:
    static inline PracticeSettings pending_{};
};

}  // namespace tavorix
