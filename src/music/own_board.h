#pragma once
// The local leaderboard of the player's own songs: the player's best runs of each own song, kept
// per level (normal, hard, endless) on this device. Own songs have no generated rivals and no
// server board; their board is the player's own best runs, best first.
//
//   OwnBoard board(engine::DataDir());
//   int place = board.Book(song.contentHash, "hard", {score, stars, crowns, when});  // 1 = best
//   for (const OwnRun& r : board.Runs(song.contentHash)) ...      // every level, best first
//
// File: "MyMusic/best-runs.json" in the data folder, written whole beside itself and renamed over
// the old one. A damaged one is set aside (best-runs.json.damaged) with an error line and the
// board starts empty; a row that cannot be read is left out.
#include <string>
#include <vector>

namespace music {

struct OwnRun {
    std::string level;  // "normal", "hard" or "endless"
    int score = 0;
    int stars = 0;
    int crowns = 0;  // endless runs
    std::string at;  // when, in the game's date-time text form
};

class OwnBoard {
public:
    static constexpr size_t kKept = 10;  // runs per song and level
    static constexpr const char* kFile = "best-runs.json";

    explicit OwnBoard(std::string dataDir);

    // Books a run; returns its place on its level's board (1 the best), or 0 when it is not
    // among the kept runs (or was refused: a bad hash or level, a score below 1).
    int Book(const std::string& hash, OwnRun run);
    // The song's kept runs of every level (or of one), best score first; equal scores keep the
    // earlier run first.
    std::vector<OwnRun> Runs(const std::string& hash, const std::string& level = "") const;

private:
    std::string Path() const;
    std::string dataDir_;
};

}  // namespace music
