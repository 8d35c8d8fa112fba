#pragma once
// Replays: a run's recording and its playback. A run is a pure function of where it starts (the
// song level, theme, ball, the player's sensitivity and first-play flag, the random generator's
// state, the game clock and what the run controller carries over from the run before) and of what
// comes in afterwards, frame by frame (each frame's time, the pointer, key, controller and focus
// events it took, the screen size, and the answers given to the revive offer). A recording holds
// exactly that, plus the results and the landings the run ended with; playing it feeds the same
// frames through the same input path on the real game loop, so it ends the same way, byte for byte.
//
// Recording (the run controller does this for every run it sets up, see
// GameManager::replayRecorder; the loop that answers the revive offer tells it the answer):
//   ReplayRecorder rec;
//   rec.Begin(*gm, song, sceneIndex, seed);      // as the run's GamePlay set-up starts
//   ... every frame, after the game's own per-frame work:  rec.AfterFrame(*gm);
//   rec.RecordRevive(true);                      // when the offer is answered
//   Replay r = rec.Finish(*gm, "finished");      // the run is over
//   SaveReplay(r);                               // "Replays/" in the data folder, last 50 kept
//
// Playback:
//   Replay r = LoadReplayFile(path);             // ReplayError with a clear message if bad
//   ReplayOutcome out = PlayReplay(r, {});       // headless unless told otherwise
//   out.matches                                  // same results and landings as recorded
//
// A replay file is outside input: every field is checked before anything plays, and a
// recording made by another version of the game is refused (its frames would not mean the same
// run).
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/practice.h"
#include "data/song_data.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/random.h"
#include "gameplay/run_simulation.h"

namespace tavorix {

class GameManager;

class ReplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The version of the game that records and plays replays.
const char* GameVersion();

// One landing as the run judged it: the frame it came in (counted from set-up), the landings
// so far and the score after it.
struct ReplayLanding {
    int64_t frame = 0;
    int landings = 0;
    int score = 0;
    bool operator==(const ReplayLanding&) const = default;
};

struct ReplayInput {
    int64_t frame = 0;  // the frame (from 1) that takes it
    engine::InputEvent event;
};

struct Replay {
    static constexpr const char* kFormat = "tavorix-replay";
    static constexpr int kFormatVersion = 1;
    // Limits on what a file may ask for: a few hours of frames, and files that fit in memory.
    static constexpr int64_t kMaxFrames = 4'000'000;
    static constexpr size_t kMaxInputs = 4'000'000;
    static constexpr uintmax_t kMaxFileBytes = 256ull << 20;

    std::string gameVersion;
    uint64_t seed = 0;  // the session's seed (shown; the generator's state below is what counts)
    int levelId = 0;
    std::string song;
    std::string difficulty;
    int sceneIndex = 0;
    int ballSkin = 0;
    float sensitivity = 0.0f;
    bool firstPlay = false;
    engine::Random::State rng{};
    engine::Time::State clock;
    int screenWidth = 540;
    int screenHeight = 960;
    // What the run controller carries from one run to the next into the new run's track: the
    // lane the last tile stood in, the decoy count of the last colour segment (the next one
    // draws until it differs), and the endless-pass flags.
    struct Carried {
        int lastNotePath = 2;
        int currentBrokenNum = 2;
        int colorChangeNum = 18;
        int currentGroupIndex = 0;
        bool isIntoEnd = false;
        bool isMusicReset = true;
    };
    Carried carried;
    // A practice run's rate and loop (off for a normal run), and the player's two offsets in
    // milliseconds: the audio one (what is heard against the music clock) and the visual one
    // (what is seen). The frames already hold what the offsets did to the run's clock; the
    // visual offset moves only the picture.
    PracticeSettings practice;
    int audioOffsetMs = 0;
    int visualOffsetMs = 0;

    // Frame times, run-length coded: (seconds, frames in a row).
    std::vector<std::pair<double, int64_t>> frameTimes;
    // (frame, width, height): the screen size from that frame on.
    struct ScreenChange {
        int64_t frame;
        int width, height;
    };
    std::vector<ScreenChange> screens;
    std::vector<ReplayInput> inputs;
    // (frame, accepted): the revive offer was answered after that frame's update.
    std::vector<std::pair<int64_t, bool>> revives;

    // What the run ended with.
    RunResult result;
    std::vector<ReplayLanding> landings;

    int64_t FrameCount() const;
    // Pretty enough to read, compact enough to keep fifty: one JSON document.
    std::string ToJson() const;
    // Throws ReplayError naming what is wrong (source names the file in the message).
    static Replay Parse(const std::string& text, const std::string& source = "replay");
};

// Reads and parses a replay file (ReplayError when it cannot be read, is too large or is bad).
Replay LoadReplayFile(const std::string& path);

class ReplayRecorder {
public:
    ReplayRecorder() = default;
    ~ReplayRecorder();
    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;

    // Starts a recording: call as the run's GamePlay set-up starts (after any draw that picks
    // the theme), so the generator, the clock and the run controller are those the set-up sees.
    void Begin(const GameManager& gm, const SongData& song, int sceneIndex, uint64_t seed);
    bool recording() const { return recording_; }
    // After every frame, once the frame's own work (and any revive answer) is done.
    void AfterFrame(const GameManager& gm);
    // The revive offer was answered in this frame's per-frame work.
    void RecordRevive(bool accepted);
    // The results the run has now, as a replay reports them. ended: "finished", "failed" (taken
    // from the run when it is over), or why the recording stops ("max-passes", "timeout",
    // "quit").
    RunResult Results(const GameManager& gm, const std::string& ended) const;
    // Ends the recording with the run's results.
    Replay Finish(const GameManager& gm, const std::string& ended);
    // Drops the recording without results (the world went away).
    void Abandon();

    int64_t frames() const { return frame_; }

private:
    void OnFrameInput(const std::vector<engine::InputEvent>& events);

    bool recording_ = false;
    Replay r_;
    int64_t frame_ = 0;
    int lastLandings_ = 0;
};

// Writes the replay under "Replays/" in the data folder as "run-NNNNNN.json" (the next number)
// and keeps the newest `keep` of them. Returns the path. A disk that takes no writes (full,
// read-only, no permission) gives nothing now: the replay waits in memory (engine/file_writes.h)
// under its number and is written once the disk takes writes again; a run never fails for its
// recording.
std::optional<std::string> SaveReplay(const Replay& replay, int keep = 50);

struct ReplayPlayOptions {
    bool headless = true;
    // Window playback: the loop's other settings (fullscreen, screenshot).
    engine::AppOptions app;
    // Called after every frame, before the results are looked at.
    std::function<void(GameManager& gm)> observe;
    // Record the playback itself into this (a replay of a replay is the same file).
    Replay* rerecord = nullptr;
    // Called once the world is fresh and the replay's own record loaded, before the replay's
    // level is looked up (the player's own songs are listed there).
    std::function<void()> beforeRun;
};

struct ReplayOutcome {
    RunResult result;
    std::vector<ReplayLanding> landings;
    bool matches = false;      // the results and the landings are the recorded ones
    std::string mismatch;      // else what differs, for the player
    int64_t framesPlayed = 0;  // all of the recording's unless the playback was stopped
    // {"result": {...}, "matches": true|false, "mismatch": "...", "frames": N} on one line.
    std::string ToJson() const;
};

// Plays the replay on the real game loop (engine start-up done), on a player record of its own in
// memory (ScratchRecord) made from the replay's settings: the player's record and its file are
// left as they were. Throws ReplayError when the replay names a level,
// theme or ball the game does not have, and std::runtime_error when the loop fails. A playback
// stopped early (window closed, screenshot taken) reports the run so far, not matching.
ReplayOutcome PlayReplay(const Replay& replay, const ReplayPlayOptions& options = {});

}  // namespace tavorix
