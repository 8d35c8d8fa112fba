// tavorix: the game. It opens a window with sound when a display exists and runs headless
// (the same game loop without a window or sound device, with a fixed frame time) otherwise or
// when asked to.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_links.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/app/app.h"
#include "engine/command_line.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/data_lock.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/app/window_place.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "gameplay/game_flow.h"
#include "gameplay/replay.h"
#include "gameplay/run_looks.h"
#include "gameplay/run_simulation.h"
#include "music/own_music_service.h"
#include "player/player_local_data.h"
#include "player/world_scores.h"
#include "services/kit_setup.h"
#include "ui/song_preparation.h"
#include "ui/ui_manager.h"

namespace {

// The only state shared with the signal handler. The frame callbacks set up in PlayReplay and
// RunGame poll it; volatile sig_atomic_t is a type the language lets a handler write.
volatile std::sig_atomic_t g_interrupted = 0;
// Only stores the flag, since very little may be called from inside a signal handler. The quit
// itself comes from the next frame callback, on the loop's own thread.
void OnSignal(int) {
    g_interrupted = 1;
}

// The command line as ParseGameOptions leaves it. The defaults double as "not given": an empty
// string, or 0 for levelId, theme and ball. A new option that takes a valid 0 needs its own flag,
// as after has.
struct GameOptions {
    bool headless = false;
    long frames = -1;  // -1: until quit
    bool help = false;
    bool version = false;
    // --autoplay: a run of --song (or --level-id) played by the bot; the results go to stdout.
    std::string autoplay;
    std::string song;
    // 0 means no level was asked for, so --level-id 0 has the same effect as leaving the option
    // out.
    int levelId = 0;
    bool revive = false;
    int maxPasses = 0;
    // The window.
    std::string screenshot;
    double after = 0.0;
    // Tells an explicit --after 0 from the default 0.0, so the check that --after comes with
    // --screenshot catches that case too.
    bool afterGiven = false;
    bool fullscreen = false;
    int windowWidth = 540, windowHeight = 960;
    bool windowGiven = false;  // --window or --fullscreen: the window as asked, not as it was
    // 0 leaves the theme to the game. The parser refuses a typed 0, so it can't be mistaken for a
    // request.
    int theme = 0;
    int ball = 0;
    // --replay: a recorded run played back (window or headless); the outcome goes to stdout.
    std::string replay;
    bool adsOff = false;
    bool startScene = false;
    // --rate / --loop: a practice run.
    tavorix::PracticeSettings practice;
};

// "A-B" in seconds: the loop of a practice run.
void ParseLoop(const std::string& v, tavorix::PracticeSettings& p) {
    // The search starts at index 1 so that a leading minus sign is not taken for the separator.
    // "31.5-48" splits at index 4 into "31.5" and "48"; "-5-10" splits at index 2 into "-5" and
    // "10".
    const size_t dash = v.find('-', 1);
    double a = 0, b = 0;
    size_t usedA = 0, usedB = 0;
    try {
        // Thrown inside the try on purpose: a missing dash, text that is no number and a number
        // out of range all end in the one usage message below.
        if (dash == std::string::npos) throw std::invalid_argument("no dash");
        const std::string sa = v.substr(0, dash), sb = v.substr(dash + 1);
        a = std::stod(sa, &usedA);
        b = std::stod(sb, &usedB);
        // stod stops quietly at the first character it can't use, so "48s" would pass as 48.
        // Comparing the characters used with the length refuses it.
        if (usedA != sa.size() || usedB != sb.size()) throw std::invalid_argument("trailing");
    } catch (const std::exception&) {
        throw engine::UsageError("--loop needs A-B in seconds (31.5-48), got '" + v + "'");
    }
    // Reached only when both numbers were read, so a bad value never leaves a half-set loop.
    // Whether the two make a usable loop is asked later, through Problem in ParseGameOptions.
    p.loopStart = a;
    p.loopEnd = b;
}

void PrintUsage() {
    // puts adds the final newline, which is why the last string literal has none.
    std::puts(
        "usage: tavorix [options]\n"
        "  --headless            run without a window or sound device (fixed frame time)\n"
        "  --frames N            stop after N frames\n"
        "  --start-scene         open on the start scene (version check, song list refresh)\n"
        "  --config FILE         deployment settings (default: the shipped config)\n"
        "  --data-dir DIR        keep every file of the game in DIR (default: the XDG\n"
        "                        folders: $XDG_DATA_HOME/tavorix for the player record,\n"
        "                        saves and replays, $XDG_CACHE_HOME/tavorix for downloads,\n"
        "                        $XDG_STATE_HOME/tavorix for the log)\n"
        "  --resource-root DIR   built-in resource tree\n"
        "  --seed N              seed of the random generator\n"
        "  --autoplay BOT        play a run with the bot: perfect, human, miss-at:K or\n"
        "                        miss-at:K,M (a second miss after a revive); prints\n"
        "                        the run's results as one JSON line\n"
        "  --song NAME           the song the bot plays (its first level in the song list)\n"
        "  --level-id ID         or the level by id\n"
        "  --revive              the bot accepts revive offers (default: declines them)\n"
        "  --max-passes N        an endless level stops once N endless passes have begun\n"
        "  --rate R              a practice run at rate R (0.5 to 1.5 in steps of 0.05): the\n"
        "                        music time-stretched, nothing booked, no energy spent\n"
        "  --loop A-B            a practice run of the song's part from A to B seconds (with\n"
        "                        --autoplay headless: the part once)\n"
        "  --replay FILE         play a recorded run (from \"Replays/\" in the data folder) in\n"
        "                        the window, or headless with --headless; prints its results\n"
        "                        and whether they are the recorded ones as one JSON line\n"
        "Without --headless the game opens its window (headless when there is no display) on\n"
        "its title screen and is played from its menus. With --song NAME or --level-id ID it\n"
        "opens straight into a run of that level instead (a drag starts it, and the next song\n"
        "follows when it ends); --autoplay lets the bot play there too, printing each run's\n"
        "results.\n"
        "  --screenshot FILE     save the window as PNG after --after seconds of game time, quit\n"
        "  --after SECONDS       when the screenshot is taken (default 0)\n"
        "  --theme ID            every run in theme ID (2 to 7)\n"
        "  --ball ID             play with ball skin ID (1001 to 1012); the player record then\n"
        "                        stays in memory, so the saved selection is left as it was\n"
        "  --fullscreen          start fullscreen (F11 switches)\n"
        "  --window WxH          the window's size (default 540x960; 1280x720 is landscape)\n"
        "  --version             the game's version\n"
        "  --ads on|off          off: no ads at all; rewards come without watching one\n"
        "  --help                this text\n"
        "Options take their value as \"--opt value\" or \"--opt=value\". Exit status: 0 done,\n"
        "1 failure (one line on standard error), 2 a mistake in the command line.");
}

// Works in two steps: one pass over the arguments, then the checks between options once all are
// known, so the order on the command line doesn't matter. Mistakes leave as UsageError, which main
// turns into exit status 2.
GameOptions ParseGameOptions(engine::CommandLine& cl, engine::CommonOptions& common) {
    GameOptions g;
    while (cl.Next()) {
        // The options shared through the engine get the first look and go into common; the chain
        // below sees only what they did not take.
        if (engine::TakeCommonOption(cl, common)) continue;
        if (cl.Is("--headless")) {
            g.headless = cl.Flag();
        } else if (cl.Is("--start-scene")) {
            g.startScene = cl.Flag();
        } else if (cl.Is("--frames")) {
            // The lower bound of 0 keeps -1, the mark for "until quit", out of reach of the
            // command line. 0 itself is valid and makes RunGame return before the flow starts.
            g.frames = long(cl.Integer(0, 1LL << 40));
        } else if (cl.Is("--autoplay")) {
            g.autoplay = cl.NonEmptyValue();
        } else if (cl.Is("--song")) {
            g.song = cl.NonEmptyValue();
        } else if (cl.Is("--level-id")) {
            // The bounds are those of a 32-bit int, so the cast can't change the number.
            g.levelId = int(cl.Integer(-(1LL << 31), (1LL << 31) - 1));
        } else if (cl.Is("--max-passes")) {
            g.maxPasses = int(cl.Integer(0, (1LL << 31) - 1));
        } else if (cl.Is("--replay")) {
            g.replay = cl.NonEmptyValue();
        } else if (cl.Is("--screenshot")) {
            g.screenshot = cl.NonEmptyValue();
        } else if (cl.Is("--after")) {
            g.after = cl.Real(0.0, 1e6);
            g.afterGiven = true;
        } else if (cl.Is("--theme") || cl.Is("--ball")) {
            const bool theme = cl.Is("--theme");
            const std::string name = cl.Name();
            const int n = int(cl.Integer(-(1LL << 31), (1LL << 31) - 1));
            // 0 marks "not given" in both fields; without this check, --theme 0 or --ball 0 would
            // be accepted and then silently ignored.
            if (n == 0) throw engine::UsageError(name + " 0 does not exist");
            (theme ? g.theme : g.ball) = n;
        } else if (cl.Is("--ads")) {
            const std::string v = cl.Value();
            if (v != "on" && v != "off")
                throw engine::UsageError("--ads needs on or off, got '" + v + "'");
            g.adsOff = v == "off";
        } else if (cl.Is("--fullscreen")) {
            g.fullscreen = cl.Flag();
            // Set for --fullscreen as well as --window, so RunGame does not put the remembered
            // window place over what was asked for.
            g.windowGiven = true;
        } else if (cl.Is("--window")) {
            const std::string v = cl.Value();
            int w = 0, h = 0;
            char x = 0;
            std::istringstream in(v);
            // "1280x720" reads as 1280, 'x', 720 and then the end of the text. The peek refuses
            // leftovers such as "1280x720p"; a number too large for int fails the extraction, and
            // a capital X is refused.
            if (!(in >> w >> x >> h) || x != 'x' || in.peek() != EOF || w < 120 || h < 120 ||
                w > 16384 || h > 16384)
                throw engine::UsageError("--window needs WxH from 120x120 to 16384x16384, got '" +
                                         v + "'");
            g.windowWidth = w;
            g.windowHeight = h;
            g.windowGiven = true;
        } else if (cl.Is("--revive")) {
            g.revive = cl.Flag();
        } else if (cl.Is("--rate")) {
            // Either option alone makes it a practice run, and the other keeps its default. Even
            // --rate 1 counts as practice.
            g.practice.on = true;
            g.practice.rate =
                cl.Real(tavorix::PracticeSettings::kMinRate, tavorix::PracticeSettings::kMaxRate);
        } else if (cl.Is("--loop")) {
            g.practice.on = true;
            ParseLoop(cl.Value(), g.practice);
        } else if (cl.Is("--help") || cl.Is("-h")) {
            g.help = cl.Flag();
        } else if (cl.Is("--version")) {
            g.version = cl.Flag();
        } else if (cl.IsOption()) {
            cl.Unknown();
        } else {
            throw engine::UsageError("unexpected argument '" + cl.Word() + "'");
        }
    }
    // Returns ahead of the checks between options, so --help still prints its text next to a
    // combination that would be refused, such as --after without --screenshot.
    if (g.help || g.version) return g;
    try {
        // CheckLooks reports a bad id as invalid_argument. Rethrown as UsageError it ends with
        // status 2 instead of the general failure status 1.
        tavorix::CheckLooks(g.theme, g.ball);
    } catch (const std::invalid_argument& e) {
        throw engine::UsageError(e.what());
    }
    // No song is loaded at this point. A loop past the song's end can only come up later, in main,
    // as the invalid_argument from RunSimulation.
    if (auto bad = g.practice.Problem(0.0)) throw engine::UsageError(*bad);
    if (g.practice.on && g.song.empty() && g.levelId == 0)
        throw engine::UsageError("--rate and --loop need --song NAME or --level-id ID");
    if (g.afterGiven && g.screenshot.empty())
        throw engine::UsageError("--after goes with --screenshot FILE");
    // Covers only an explicit --headless. The case where headless is forced by a missing display
    // is caught in main, before startup.
    if (g.headless && !g.screenshot.empty())
        throw engine::UsageError("a screenshot needs the window: drop --headless");
    if (!g.replay.empty() &&
        (!g.autoplay.empty() || !g.song.empty() || g.levelId != 0 || g.theme != 0 || g.ball != 0 ||
         g.revive || g.maxPasses != 0 || g.practice.on))
        throw engine::UsageError(
            "--replay plays the recorded run as it was: it takes no --autoplay, --song, "
            "--level-id, --theme, --ball, --revive, --max-passes, --rate or --loop");
    return g;
}

// A recorded run played back; the player's saved settings are not touched (the replay brings
// its own).
int PlayReplay(const GameOptions& g, bool headless) {
    tavorix::Replay replay;
    try {
        replay = tavorix::LoadReplayFile(g.replay);
    } catch (const tavorix::ReplayError& e) {
        std::fprintf(stderr, "tavorix: %s\n", e.what());
        return 1;
    }
    tavorix::ReplayPlayOptions o;
    o.headless = headless;
    o.app.fullscreen = g.fullscreen;
    o.app.width = g.windowWidth;
    o.app.height = g.windowHeight;
    o.app.screenshotPath = g.screenshot;
    o.app.screenshotAfterSeconds = g.after;
    // The playback's per-frame hook is used only to notice a signal; the game manager passed in is
    // not needed.
    o.observe = [](tavorix::GameManager&) {
        if (g_interrupted) engine::App::Quit();
    };
    // A run of one of the player's own songs finds its level.
    o.beforeRun = [] { music::OwnLibrary::RegisterSaved(engine::DataDir()); };
    tavorix::ReplayOutcome out;
    try {
        out = tavorix::PlayReplay(replay, o);
    } catch (const tavorix::ReplayError& e) {
        std::fprintf(stderr, "tavorix: %s: %s\n", g.replay.c_str(), e.what());
        return 1;
    }
    // Printed before the verdict, so a run that does not match still gives its JSON line on stdout
    // while the reason goes to stderr.
    std::printf("%s\n", out.ToJson().c_str());
    // Stopping the playback for a screenshot is what was asked for.
    if (!g.screenshot.empty() && out.framesPlayed < replay.FrameCount()) return 0;
    // Without a screenshot this decides the exit status, also for a playback cut short by a
    // signal. With one, it counts only if the whole recording was played: a screenshot stopping a
    // 3000-frame replay at frame 600 has already returned 0.
    if (!out.matches) {
        std::fprintf(stderr, "tavorix: %s: %s\n", g.replay.c_str(), out.mismatch.c_str());
        return 1;
    }
    return 0;
}

// Looks at the environment only, and a variable that is set but empty counts as unset. A display
// that is named but can't be opened is handled in main by the second, headless call of RunGame.
bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// The game itself: the window (or the headless loop) running the flow from song to song.
int RunGame(const GameOptions& g, uint64_t seed, bool headless) {
    tavorix::GameFlowOptions o;
    o.app.headless = headless;
    // Here 0 means no limit, so both -1 and 0 map to it. A typed --frames 0 must therefore return
    // before RunGameFlow below, or it would run until quit.
    o.app.frames = g.frames > 0 ? g.frames : 0;
    o.app.fullscreen = g.fullscreen;
    o.app.width = g.windowWidth;
    o.app.height = g.windowHeight;
    o.app.screenshotPath = g.screenshot;
    o.app.screenshotAfterSeconds = g.after;
    // The window opens where the player left it unless the command line asks for one.
    if (!headless && !g.windowGiven && g.screenshot.empty()) engine::RememberWindowPlace(o.app);
    o.songName = g.song;
    o.startScene = g.startScene;
    // Asked for nothing in particular, the game is played from its menus.
    o.menus = g.song.empty() && g.levelId == 0 && g.autoplay.empty();
    // Played from the menus, the game opens on its title screen.
    o.login = o.menus;
    o.sceneIndex = g.theme;
    o.ballSkin = g.ball;
    o.levelId = g.levelId;
    o.seed = seed;
    o.practice = g.practice;
    // The services are started from a callback and not here, so --frames 0 leaves them untouched.
    // The two values are captured by copy and don't depend on g.
    o.onStart = [adsOff = g.adsOff, headless] {
        VintrelTools::KitOptions k;
        k.adsOff = adsOff;
        k.openAddresses = !headless;
        VintrelTools::StartServiceKit(k);
        // The player's own songs: listed at once, new ones analysed on a worker.
        music::OwnMusicService::Instance().Start(engine::DataDir());
        // Runs still waiting for the world boards go out from the start.
        tavorix::WorldScores::Instance();
    };
    // Every frame, on the title screen too.
    o.everyFrame = [] {
        // Where a signal takes effect: at the latest one frame after the handler has set the flag.
        if (g_interrupted) engine::App::Quit();
        music::OwnMusicService::Instance().Update();
    };
    if (!g.autoplay.empty()) {
        try {
            o.bot = tavorix::BotMode::Parse(g.autoplay);
        } catch (const std::invalid_argument& e) {
            throw engine::UsageError(e.what());
        }
        // Called once for each finished run, as the flow goes from song to song. The flush matters
        // when stdout is a pipe or a file, where the lines would otherwise sit in the buffer while
        // the game goes on.
        o.onRunOver = [](const tavorix::RunResult& r) {
            std::printf("%s\n", r.ToJson().c_str());
            std::fflush(stdout);
        };
    }
    // Comes after the bot text was parsed, so --frames 0 still reports a bad --autoplay value. The
    // 0 returned also keeps main from trying again headless.
    if (g.frames == 0) return 0;
    const int status = tavorix::RunGameFlow(o);
    // Ends what onStart began and everyFrame kept going. It comes after the loop has returned, so
    // no Update can follow, and before main resets the world and shuts the engine down.
    music::OwnMusicService::Instance().Stop();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before anything else, so a signal during startup is only noted and acted on at the
    // first frame that polls the flag.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        engine::CommandLine cl(argc, argv);
        engine::CommonOptions common;
        GameOptions g = ParseGameOptions(cl, common);
        // Help and version are answered before engine::Startup, so they work without locking the
        // data folder, even while a game is running on it.
        if (g.help) {
            PrintUsage();
            return 0;
        }
        if (g.version) {
            engine::PrintVersion("tavorix");
            return 0;
        }
        // Kept apart from g.headless so that the code below can tell a headless run that was asked
        // for from one forced by the missing display; only the forced one is logged.
        bool headless = g.headless;
        if (!headless && !HaveDisplay()) {
            if (!g.screenshot.empty())
                throw engine::UsageError(
                    "a screenshot needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
                    "(xvfb-run gives one)");
            headless = true;
        }
        engine::StartupFlags flags;
        // Watching a replay writes nothing there, so it may run beside the game.
        flags.lockDataDir = g.replay.empty();
        // The game that holds the folder moves a data folder of the old layout over, once.
        if (flags.lockDataDir) flags.oldLayout = &tavorix::GameConfig::OldDataLayout();
        // A forced ball must not change the player's saved selection, nor a replay its settings.
        if (g.ball != 0 || !g.replay.empty()) flags.openPrefs = false;
        // The flags must be final by now: they decide about the lock, the old layout and the saved
        // settings. The seed that comes back goes to the simulation or the game flow, whichever
        // runs.
        const uint64_t seed = engine::Startup(common, flags);
        tavorix::LinkGame();
        if (headless && !g.headless)
            engine::LogInfo(
                "no display (DISPLAY and WAYLAND_DISPLAY are unset): running headless, without a "
                "window or sound");
        if (g.ball != 0)
            engine::LogInfoF("ball ", g.ball,
                             " forced: the player record stays in memory for this session");
        if (!g.replay.empty()) {
            // A replay ends the program here, past the song preparation and the normal flow. The
            // world is reset before the engine shuts down, the same order as after a simulation or
            // a game.
            const int rc = PlayReplay(g, headless);
            engine::World::Reset();
            engine::Shutdown();
            return rc;
        }
        // A song that only the server has is downloaded and checked through the song
        // preparation first, as the menus would do it.
        if (!g.song.empty()) {
            tavorix::PlayerLocalData::InitData();
            tavorix::SongDataPtr row;
            // The first row with this name wins and empty entries are passed over. If none
            // matches, row stays null, preparation is skipped and the name goes on unchanged to
            // the run below.
            for (const auto& s : tavorix::DataManager::Instance()->SongDataList())
                if (s && s->SongName == g.song) {
                    row = s;
                    break;
                }
            std::string why;
            // The order of the tests matters: row is checked before it is dereferenced, and the
            // preparation runs only for a song that needs it. On failure, why holds the message to
            // print.
            if (row && tavorix::NeedsPreparation(*row) && !tavorix::PrepareSongNow(row, &why)) {
                std::fprintf(stderr, "tavorix: %s\n", why.c_str());
                engine::Shutdown();
                return 1;
            }
        }
        // Only the headless bot takes this way, one simulated run and out. With a window the bot
        // plays through RunGame, run after run.
        if (headless && !g.autoplay.empty()) {
            tavorix::SimulationOptions o;
            try {
                o.bot = tavorix::BotMode::Parse(g.autoplay);
            } catch (const std::invalid_argument& e) {
                throw engine::UsageError(e.what());
            }
            // Checked here and not in ParseGameOptions because it applies to the simulation alone;
            // RunGame takes a bot without a song or level.
            if (g.song.empty() && g.levelId == 0)
                throw engine::UsageError("--autoplay needs --song NAME or --level-id ID");
            o.songName = g.song;
            o.levelId = g.levelId;
            o.seed = seed;
            o.revive = g.revive;
            o.maxPasses = g.maxPasses;
            o.practice = g.practice;
            o.sceneIndex = g.theme;
            o.headless = true;
            o.saveReplay = true;
            if (g.ball != 0) {
                // The simulation loads the record again; a record once made keeps its choice.
                tavorix::PlayerLocalData::InitData();
                // Has to follow InitData, which sets up the record being changed. A forced ball
                // also turned openPrefs off above, so the choice stays out of the saved settings.
                tavorix::SelectOnlyBall(g.ball);
            }
            tavorix::RunResult r;
            try {
                r = tavorix::RunSimulation(o);
            } catch (const std::invalid_argument& e) {
                throw engine::UsageError(e.what());  // a loop past the song's end
            }
            std::printf("%s\n", r.ToJson().c_str());
            engine::World::Reset();
            engine::Shutdown();
            return 0;
        }
        int rc = RunGame(g, seed, headless);
        // Frame index 0 means not one frame was played, so a failure in the middle of a game is
        // returned as it is and not restarted. A screenshot is left out because it can't be taken
        // without a window.
        if (rc != 0 && !headless && engine::App::FrameIndex() == 0 && g.screenshot.empty()) {
            // The display is there but no window opens on it (the reason is logged above).
            engine::LogInfo("the window did not open: running headless, without a window or sound");
            // Passing true for headless makes this the only second try, and its status replaces
            // the first one.
            rc = RunGame(g, seed, true);
        }
        engine::World::Reset();
        engine::Shutdown();
        return rc;
    } catch (const engine::UsageError& e) {
        // The one way to exit status 2. Mistakes found late, such as a bad bot name or a loop past
        // the song's end, arrive here too. The handlers are tried from top to bottom, so the
        // general std::exception has to stay last.
        std::fprintf(stderr, "tavorix: %s (try --help)\n", e.what());
        return 2;
    } catch (const engine::DataDirInUse& e) {
        std::fprintf(stderr, "tavorix: %s\n", e.what());
        return 1;
    } catch (const engine::SettingsError& e) {
        std::fprintf(stderr, "tavorix: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        engine::LogErrorF("tavorix: ", e.what());
        return 1;
    }
}
