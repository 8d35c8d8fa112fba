// replay: plays a recorded run headless and prints how it ended.
#include <cstdio>

#include "app/game_links.h"
#include "app/tool/command.h"
#include "engine/paths.h"
#include "gameplay/replay.h"
#include "music/own_library.h"

namespace tavorix::tool {
namespace {

int RunReplay(const Args& args) {
    Replay replay;
    try {
        replay = LoadReplayFile(args.operands[0]);
    } catch (const ReplayError& e) {
        throw ToolError(e.what());
    }
    // The player's own settings stay as they are: the replay brings the ones it was played with.
    StartEngine({.openPrefs = false, .openLogFile = false});
    LinkGame();
    ReplayOutcome out;
    ReplayPlayOptions o;
    // A run of one of the player's own songs finds its level.
    o.beforeRun = [] { music::OwnLibrary::RegisterSaved(engine::DataDir()); };
    try {
        out = PlayReplay(replay, o);
    } catch (const ReplayError& e) {
        throw ToolError(args.operands[0] + ": " + e.what());
    }
    std::printf("%s\n", out.ToJson().c_str());
    if (!out.matches) {
        std::fprintf(stderr, "tavorix-tool replay: %s: %s\n", args.operands[0].c_str(),
                     out.mismatch.c_str());
        return 1;
    }
    return 0;
}

const CommandRegistration replay({
    .name = "replay",
    .operands = "FILE",
    .summary = "play a recorded run headless and print its results as JSON",
    .minOperands = 1,
    .maxOperands = 1,
    .run = RunReplay,
    .details = "FILE is a recording from \"Replays/\" in the data folder. Prints one line\n"
               "{\"result\": {...}, \"matches\": true} when the run ends as recorded (same\n"
               "score, stars, crowns and landings); otherwise \"matches\" is false, \"mismatch\"\n"
               "says what differs, and the exit code is 1. A replay made by another version of\n"
               "the game, or a damaged one, is refused with a message naming the problem.",
});

}  // namespace
}  // namespace tavorix::tool
