// tavorix: the game. Headless mode runs the same game loop without a window or sound device,
// with a fixed frame time, as fast as the CPU allows.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "gameplay/run_simulation.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

struct GameOptions {
    bool headless = false;
    long frames = -1;  // -1: until quit
    bool help = false;
    // --autoplay: a run of --song (or --level-id) played by the bot; the results go to stdout.
    std::string autoplay;
    std::string song;
    int levelId = 0;
    bool revive = false;
    int maxPasses = 0;
};

void PrintUsage() {
    std::puts(
        "usage: tavorix [options]\n"
        "  --headless            run without a window or sound device (fixed frame time)\n"
        "  --frames N            stop after N frames\n"
        "  --config FILE         deployment settings (default: the shipped config)\n"
        "  --data-dir DIR        writable data folder (default: $XDG_DATA_HOME/tavorix)\n"
        "  --resource-root DIR   built-in resource tree\n"
        "  --seed N              seed of the random generator\n"
        "  --autoplay BOT        play a run with the bot: perfect, human or miss-at:K; prints\n"
        "                        the run's results as one JSON line\n"
        "  --song NAME           the song the bot plays (its first level in the song list)\n"
        "  --level-id ID         or the level by id\n"
        "  --revive              the bot accepts revive offers (default: declines them)\n"
        "  --max-passes N        an endless level stops once N endless passes have begun\n"
        "  --help                this text");
}

GameOptions ParseGameOptions(std::vector<std::string>& args) {
    GameOptions g;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") {
            g.headless = true;
        } else if (a == "--frames") {
            if (i + 1 >= args.size()) throw engine::UsageError("--frames needs a value");
            try {
                g.frames = std::stol(args[++i]);
            } catch (const std::exception&) {
                throw engine::UsageError("--frames needs a whole number, got '" + args[i] + "'");
            }
            if (g.frames < 0) throw engine::UsageError("--frames must not be negative");
        } else if (a == "--autoplay" || a == "--song" || a == "--level-id" ||
                   a == "--max-passes") {
            if (i + 1 >= args.size()) throw engine::UsageError(a + " needs a value");
            const std::string v = args[++i];
            if (a == "--autoplay") {
                g.autoplay = v;
            } else if (a == "--song") {
                g.song = v;
            } else {
                int n = 0;
                try {
                    size_t used = 0;
                    n = std::stoi(v, &used);
                    if (used != v.size()) throw std::invalid_argument(v);
                } catch (const std::exception&) {
                    throw engine::UsageError(a + " needs a whole number, got '" + v + "'");
                }
                (a == "--level-id" ? g.levelId : g.maxPasses) = n;
            }
        } else if (a == "--revive") {
            g.revive = true;
        } else if (a == "--help" || a == "-h") {
            g.help = true;
        } else {
            throw engine::UsageError("unknown option '" + a + "'");
        }
    }
    return g;
}

int RunHeadless(const GameOptions& g) {
    auto& world = engine::World::Get();
    const double dt = 1.0 / 60.0;
    // With a frame count the loop runs flat out (tests, simulations); without one it keeps
    // real time so a headless game started by hand does not spin a core.
    const bool paced = g.frames < 0;
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; (g.frames < 0 || n < g.frames) && !world.quitRequested() && !g_interrupted;
         ++n) {
        world.Frame(dt);
        if (paced) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    }
    world.Quit();
    engine::LogInfoF("headless run ended after ", engine::Time::frameCount(), " frames");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        engine::CommonOptions common = engine::ExtractCommonOptions(args);
        GameOptions g = ParseGameOptions(args);
        if (g.help) {
            PrintUsage();
            return 0;
        }
        const uint64_t seed = engine::Startup(common);
        if (!g.autoplay.empty()) {
            tavorix::SimulationOptions o;
            try {
                o.bot = tavorix::BotMode::Parse(g.autoplay);
            } catch (const std::invalid_argument& e) {
                throw engine::UsageError(e.what());
            }
            if (g.song.empty() && g.levelId == 0)
                throw engine::UsageError("--autoplay needs --song NAME or --level-id ID");
            o.songName = g.song;
            o.levelId = g.levelId;
            o.seed = seed;
            o.revive = g.revive;
            o.maxPasses = g.maxPasses;
            o.headless = g.headless;
            const tavorix::SimulationResult r = tavorix::RunSimulation(o);
            std::printf("%s\n", r.ToJson().c_str());
            engine::World::Reset();
            engine::Shutdown();
            return 0;
        }
        int rc = RunHeadless(g);
        engine::World::Reset();
        engine::Shutdown();
        return rc;
    } catch (const engine::UsageError& e) {
        std::fprintf(stderr, "tavorix: %s (try --help)\n", e.what());
        return 2;
    } catch (const engine::SettingsError& e) {
        std::fprintf(stderr, "tavorix: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        engine::LogErrorF("tavorix: ", e.what());
        return 1;
    }
}
