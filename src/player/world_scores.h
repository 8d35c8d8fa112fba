#pragma once
// The game's side of the world boards: finished runs of the signed-in player go to the game
// server (POST /scores) for its verifier to re-play and list, and the rank panel's "World" tab
// reads a level's board (GET /scores/LEVEL?around=ID).
//
//   WorldScores::Instance();                          // at start: sends what is still queued
//   WorldScores::Instance()->QueueRun(run);           // at a run's end (gameplay/world_run.h)
//   WorldScores::Instance()->FetchBoard(1001, [](const WorldBoard& b) { ... });
//
// A queued run is a file of its own under "Scores/" in the data folder, written before anything
// is sent, named by the run's id (32 random hex digits): it is posted in the background, one at a
// time, and removed only when the server has taken it ("200"). A refusal ("400", "404", "413")
// moves it to "Scores/refused/" (the newest 20 kept, for support). No answer, a server fault or
// "429" (too many) leaves it queued and waits out a back-off (about 1 s doubling to 3 minutes,
// full jitter) before the next try, across launches too. The server knows a run by its id, so a
// try whose answer was lost and is sent again is not listed twice. At most kMaxQueued runs wait;
// past that the oldest is dropped with a log line. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/net/backoff.h"
#include "events/managers.h"

namespace tavorix {

struct WorldRun {
    int levelId = 0;
    int score = 0;
    int star = 0;
    int crown = 0;
    std::string levelHash;   // SHA-256 of the level file the run played
    std::string replayJson;  // the replay as recorded
};

struct WorldBoardRow {
    int64_t rank = 0;
    std::string name;
    int score = 0;
    int star = 0;
    int crown = 0;
    bool me = false;
};

struct WorldBoard {
    bool ok = false;
    std::string error;  // why there is no board (offline, not signed in, a bad answer)
    int levelId = 0;
    int64_t players = 0;
    std::vector<WorldBoardRow> rows;    // the top, best first
    std::optional<WorldBoardRow> player;  // the signed-in player's row, when listed
    std::vector<WorldBoardRow> around;  // the player's neighbours and the player

    // A GET /scores/LEVEL answer; nullopt when it is not one (bounded: at most 1000 rows, names
    // cut at 64 bytes).
    static std::optional<WorldBoard> Parse(const std::string& text);
};

class WorldScores : public SelfCreatingManager<WorldScores> {
public:
    static constexpr const char* kName = "WorldScores";
    static constexpr const char* kFolder = "Scores";
    static constexpr size_t kMaxQueued = 500;
    static constexpr size_t kKeepRefused = 20;
    static constexpr int requestTimeoutSeconds = 30;

    // Queues the run for the signed-in player's account; returns its id, or "" when nothing is
    // queued (nobody signed in, no game-server account yet, or the file could not be written).
    std::string QueueRun(const WorldRun& run);
    // Runs waiting on disk (this one in flight included).
    size_t Pending() const;
    bool Sending() const { return inFlight_; }
    const engine::net::Backoff& Retry() const { return backoff_; }

    void FetchBoard(int levelId, std::function<void(const WorldBoard&)> done);

    void Update() override;

protected:
    void OnManagerAwake() override;

private:
    std::string Folder() const;
    std::vector<std::string> QueuedFiles() const;  // oldest first
    void SendNext();
    engine::Routine PostRoutine(std::string file);
    engine::Routine BoardRoutine(int levelId, std::function<void(const WorldBoard&)> done);
    void Refuse(const std::string& file, const std::string& why);

    std::string url_;
    bool inFlight_ = false;
    engine::net::Backoff backoff_;
};

}  // namespace tavorix
