#pragma once
// The world boards of tavorix-game-server: the queue of submitted runs waiting for the verifier,
// and the listed scores, on the same database as the accounts (SQLite or PostgreSQL).
//
//   auto scores = OpenScoreStore("", dataDir, 2);          // the same address as OpenStorage
//   scores->Submit(sub, state);                            // queued (or the run is known)
//   while (auto item = scores->Take(60))                   // a lease of 60 s on one item
//       scores->Finish(item->id, item->attempt, verdict);  // listed or refused
//   Board b = scores->Read(levelId, 100, userId, 5);       // top 100, the player and neighbours
//
// A run is known by (account, run id): a second submission of it changes nothing and answers the
// state of the first, so a client that retries never lists a run twice. The queue is shared by
// every verifier of every server process: PostgreSQL hands an item to one of them with
// FOR UPDATE SKIP LOCKED, SQLite under its one writer lock. A verifier that dies leaves its
// lease to run out and the item to the next verifier; an item taken kMaxAttempts times without
// an answer is refused. A board lists each account's best verified score per level, ranked by
// score and then by who reached it first; the index (level_id, score, tiebreak) answers the top
// and the neighbours, and a rank is the accounts of the bands of kScoreBand points above the
// player's (score_buckets) plus those ahead inside its band: a read costs the same at the top of a
// board of millions as at its bottom.
//
// The schema lives in the storages' own steps (kScoreSchemaSqlite / kScoreSchemaPostgres): the
// accounts' store must have been opened (and migrated) on the database first. Thread-safe;
// throws StorageError when the database fails.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game_server/storage.h"

namespace tavorix::gameserver {

extern const char* const kScoreSchemaSqlite;
extern const char* const kScoreSchemaPostgres;
// Step 4: how many accounts stand in each band of kScoreBand points, kept with the scores, so a
// rank is the sum over the bands above and a count inside one band, however far down it is.
extern const char* const kScoreBucketsSqlite;
extern const char* const kScoreBucketsPostgres;
inline constexpr int kScoreBand = 256;

// What the client says its run ended with.
struct ScoreClaim {
    int levelId = 0;
    int score = 0;
    int star = 0;
    int crown = 0;
};

struct ScoreSubmission {
    std::string userId;
    std::string runId;      // the client's id of the run, unique per account
    std::string levelHash;  // SHA-256 of the level file the run was played on
    std::string replay;     // the replay's JSON, gzip + Base64 as it came
    std::string peer;
    ScoreClaim claim;
};

struct QueuedScore {
    int64_t id = 0;
    int attempt = 0;  // the lease: only the verifier holding this attempt may finish it
    ScoreSubmission sub;
};

struct ScoreVerdict {
    bool listed = false;
    std::string code;    // "listed", or why it was refused ("mismatch", "timeout", ...)
    std::string detail;  // for the operator, never shown to other players
};

struct BoardRow {
    int64_t rank = 0;  // from 1
    std::string name;
    int score = 0;
    int star = 0;
    int crown = 0;
    bool me = false;  // the account the board was asked around
};

struct Board {
    int64_t players = 0;          // accounts with a listed score on the level
    std::vector<BoardRow> rows;   // the top, best first
    std::optional<BoardRow> own;  // the asked account's row, when it has one
    std::vector<BoardRow> around; // its neighbours and itself, best first
};

class ScoreStore {
public:
    static constexpr int kMaxAttempts = 3;
    virtual ~ScoreStore() = default;
    // state: "queued" for a new run, else the state of the known one ("queued", "taken",
    // "listed", "refused"). Returns true when the run was new.
    virtual bool Submit(const ScoreSubmission& sub, std::string& state) = 0;
    // The oldest waiting item (or one whose lease ran out), leased for leaseSeconds.
    virtual std::optional<QueuedScore> Take(int64_t leaseSeconds) = 0;
    // Records the verdict and lists a verified score (when it beats the account's best). False
    // when the lease was lost meanwhile (another verifier has the item): nothing is changed.
    virtual bool Finish(int64_t id, int attempt, const ScoreVerdict& verdict) = 0;
    // The state and refusal code of one run (nullopt: not known).
    virtual std::optional<std::pair<std::string, std::string>> StateOf(const std::string& userId,
                                                                       const std::string& runId) = 0;
    // The top `limit` rows; with an account, its row and `neighbours` rows either side.
    virtual Board Read(int levelId, int limit, const std::string& userId, int neighbours) = 0;
    // Items waiting or taken, for the metrics.
    virtual int64_t QueueLength() = 0;
};

std::unique_ptr<ScoreStore> OpenScoreStore(const std::string& db,
                                           const std::filesystem::path& dataDir,
                                           unsigned connections);
std::unique_ptr<ScoreStore> OpenSqliteScoreStore(const std::filesystem::path& file,
                                                 unsigned connections);
std::unique_ptr<ScoreStore> OpenPostgresScoreStore(const std::string& url, unsigned connections);

}  // namespace tavorix::gameserver
