#include "gameplay/landing_timing.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/app/app.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/simulated_device.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"

namespace tavorix {

namespace {

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const double rank = std::max(0.0, std::ceil(q * double(v.size())) - 1.0);
    return v[std::min(v.size() - 1, size_t(rank))];
}

std::vector<double> Abs(const std::vector<LandingTiming::Landing>& ls, int pass) {
    std::vector<double> out;
    for (const auto& l : ls)
        if (pass < 0 || l.pass == pass) out.push_back(std::abs(l.errorMs));
    return out;
}

}  // namespace

double LandingTiming::Median() const {
    return Quantile(Abs(landings, -1), 0.5);
}

double LandingTiming::WorstAbs() const {
    return Quantile(Abs(landings, -1), 1.0);
}

std::string LandingTiming::Summary() const {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    const auto figures = [&](int pass) {
        const std::vector<double> a = Abs(landings, pass);
        double sum = 0.0;
        for (const auto& l : landings)
            if (pass < 0 || l.pass == pass) sum += l.errorMs;
        out << a.size() << " landings, mean " << (a.empty() ? 0.0 : sum / double(a.size()))
            << " ms, median |error| " << Quantile(a, 0.5) << " ms, p95 " << Quantile(a, 0.95)
            << " ms, worst " << Quantile(a, 1.0) << " ms";
    };
    figures(-1);
    for (int p = 0; p < passesPlayed; ++p) {
        out << "; pass " << p + 1 << ": ";
        figures(p);
    }
    return out.str();
}

LandingTiming MeasureLandingTiming(const LandingTimingOptions& options) {
    LandingTiming result;
    auto device = std::make_unique<engine::SimulatedDevice>(options.mixPeriod, options.latency);
    engine::SimulatedDevice* sim = device.get();
    const double dt = 1.0 / double(std::max(1, options.fps));

    GameFlowOptions o;
    o.app.headless = true;
    o.app.fixedDt = dt;
    // A frame limit keeps the headless loop from pacing itself to real time; this one is far
    // beyond the longest run of the passes asked for.
    o.app.frames = int64_t(3600.0 / dt);
    o.app.audioDevice = [&device] { return std::move(device); };
    o.levelId = options.levelId;
    o.sceneIndex = options.sceneIndex;
    o.bot = BotMode::Parse("perfect");
    if (options.rate != 1.0) {
        o.practice.on = true;
        o.practice.rate = options.rate;
    }
    const double rate = o.practice.on ? options.rate : 1.0;
    int landings = 0;
    float vz = 0.0f;  // the ball's speed in the frame before, which its last flight had
    int pass = 0;     // the pass of the frame before: a pass's last landing starts the next
    o.observe = [&](GameManager& gm) {
        if (gm.runOver != GameManager::RunOver::None && result.ended.empty())
            result.ended = gm.runOver == GameManager::RunOver::Finished ? "finished" : "failed";
        result.passesPlayed = std::max(result.passesPlayed, gm.endlessLoopCount + 1);
        if (gm.judge.landings != landings && gm.ball && gm.music && gm.music->clip()) {
            landings = gm.judge.landings;
            // The tile landed on, less the three lead-in tiles, which have no note.
            const int tile = gm.jumpIndex - 1;
            const int note = tile - 3;
            if (note >= 0 && note < int(gm.track.noteList.size()) &&
                tile < int(gm.track.normalBlocks.size()) && vz > 0.0f) {
                // The ball flew on past its tile for the rest of the frame that noticed the
                // touch-down: that far back is when it touched.
                const double past =
                    double(gm.ball->transform().localPosition().z -
                           gm.track.normalBlocks[size_t(tile)]->transform().localPosition().z) /
                    double(vz);
                const double pitch = std::max(1e-6, double(gm.music->pitch()));
                const double heard = sim->Heard(*gm.music->clip()) - past * pitch;
                const double noteAt = double(gm.track.noteList[size_t(note)].Time) / 1000.0;
                result.landings.push_back({pass, note, (heard - noteAt) / (pitch * rate) * 1000.0});
            }
        }
        if (gm.ball) vz = gm.ball->vz;
        pass = gm.endlessLoopCount;
        sim->Advance(dt);
        if (gm.endlessLoopCount >= options.passes || !result.ended.empty()) {
            if (result.ended.empty()) result.ended = "passes";
            result.passesPlayed = std::min(result.passesPlayed, options.passes);
            engine::App::Quit();
        }
    };
    GameFlow flow(std::move(o));
    if (flow.Run() != 0 && result.ended.empty()) result.ended = "error";
    if (result.ended.empty()) result.ended = "timeout";
    return result;
}

}  // namespace tavorix
