// The world boards on the embedded SQLite file (see score_store.h): the queue is taken under
// SQLite's one writer lock (BEGIN IMMEDIATE), which every server process on the file shares.
#include <sqlite3.h>

#include <mutex>

#include "app/game_server/pool.h"
#include "app/game_server/score_store.h"
#include "app/game_server/sqlite_db.h"

namespace tavorix::gameserver {

// Schema step 3 of the SQLite storage (sqlite_storage.cpp applies it).
const char* const kScoreSchemaSqlite = R"(
CREATE TABLE IF NOT EXISTS score_submissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  run_id TEXT NOT NULL,
  level_id INTEGER NOT NULL,
  score INTEGER NOT NULL,
  star INTEGER NOT NULL,
  crown INTEGER NOT NULL,
  level_hash TEXT NOT NULL,
  replay TEXT NOT NULL,
  peer TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued',
  attempts INTEGER NOT NULL DEFAULT 0,
  lease_until INTEGER NOT NULL DEFAULT 0,
  code TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_id, run_id)
);
CREATE INDEX IF NOT EXISTS score_queue ON score_submissions (id)
  WHERE state IN ('queued', 'taken');
CREATE TABLE IF NOT EXISTS scores (
  level_id INTEGER NOT NULL,
  user_id TEXT NOT NULL,
  score INTEGER NOT NULL,
  star INTEGER NOT NULL,
  crown INTEGER NOT NULL,
  tiebreak INTEGER NOT NULL,
  submission_id INTEGER NOT NULL,
  listed_at INTEGER NOT NULL,
  PRIMARY KEY (level_id, user_id)
);
CREATE INDEX IF NOT EXISTS scores_rank ON scores (level_id, score, tiebreak);
CREATE TABLE IF NOT EXISTS score_levels (
  level_id INTEGER PRIMARY KEY,
  players INTEGER NOT NULL
);
)";

// Rebuilds the band counts from the listed scores. Emptying the table first lets the step run on a
// file that already has counts without hitting the primary key. The 256 written here has to equal
// kScoreBand, since Band and ReadIn divide by that constant: a score of 1000 belongs to bucket 3
// in both.
const char* const kScoreBucketsSqlite = R"(
CREATE TABLE IF NOT EXISTS score_buckets (
  level_id INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  players INTEGER NOT NULL,
  PRIMARY KEY (level_id, bucket)
);
DELETE FROM score_buckets;
INSERT INTO score_buckets (level_id, bucket, players)
  SELECT level_id, score / 256, COUNT(*) FROM scores GROUP BY level_id, score / 256;
)";

namespace {

using sqlite::Db;
using sqlite::Stmt;
using sqlite::Transaction;

// RowOf reads these columns by position, so their order is fixed. The first placeholder is the
// asking account, which each query built on this text must bind before its own values. The left
// join keeps a score whose account row is absent, with an empty name.
const char* kRowColumns =
    "SELECT s.score, s.star, s.crown, COALESCE(a.user_name, ''), s.user_id = ?, s.tiebreak "
    "FROM scores s LEFT JOIN accounts a ON a.user_id = s.user_id ";

// The rank is not stored in the row: the caller counts it while stepping through an ordered
// result.
BoardRow RowOf(Stmt& s, int64_t rank) {
    BoardRow r;
    r.rank = rank;
    r.score = int(s.Int(0));
    r.star = int(s.Int(1));
    r.crown = int(s.Int(2));
    r.name = s.Text(3);
    r.me = s.Int(4) != 0;
    return r;
}

class SqliteScoreStore : public ScoreStore {
public:
    SqliteScoreStore(const std::filesystem::path& file, unsigned connections) {
        // A count of 0 still gives one connection, as every method has to borrow one.
        for (unsigned i = 0; i < std::max(1u, connections); ++i)
            pool_.Add(std::make_unique<Db>(file, Db::Existing));
    }

    bool Submit(const ScoreSubmission& sub, std::string& state) override {
        auto db = pool_.Borrow();
        // Writers of this store queue here before they reach SQLite's file lock, which then only
        // has to settle the contest with other processes. Every writing method borrows its
        // connection first and locks second; keep that order the same everywhere.
        std::lock_guard write(writeMutex_);
        const int64_t now = NowSeconds();
        Stmt s(*db,
               "INSERT INTO score_submissions (user_id, run_id, level_id, score, star, crown, "
               "level_hash, replay, peer, created_at, updated_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, run_id) DO NOTHING");
        s.Bind(sub.userId).Bind(sub.runId).Bind(int64_t(sub.claim.levelId))
            .Bind(int64_t(sub.claim.score)).Bind(int64_t(sub.claim.star))
            .Bind(int64_t(sub.claim.crown)).Bind(sub.levelHash).Bind(sub.replay).Bind(sub.peer)
            .Bind(now).Bind(now);
        s.Step();
        // No changed row means the (user_id, run_id) pair was already there and the insert did
        // nothing, so the state has to be read from the first submission.
        if (s.Changes() > 0) {
            state = "queued";
            return true;
        }
        Stmt q(*db, "SELECT state FROM score_submissions WHERE user_id = ? AND run_id = ?");
        q.Bind(sub.userId).Bind(sub.runId);
        state = q.Step() ? q.Text(0) : "queued";
        return false;
    }

    std::optional<QueuedScore> Take(int64_t leaseSeconds) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        // Choosing the item and marking it taken happen in one write transaction, so no other
        // process can choose the same row in between.
        return Transaction(*db, [&]() -> std::optional<QueuedScore> {
            const int64_t now = NowSeconds();
            {
                // Verifiers died on these often enough: the run is refused, not tried forever.
                Stmt s(*db,
                       "UPDATE score_submissions SET state = 'refused', code = 'verifier-lost', "
                       "detail = 'no verifier finished it', updated_at = ? "
                       "WHERE state = 'taken' AND lease_until < ? AND attempts >= ?");
                // This has to run before the select below, which would otherwise hand the item out
                // again. With kMaxAttempts at 3, an item whose third lease ran out is refused
                // here, while one with 2 attempts passes and is taken a third time.
                s.Bind(now).Bind(now).Bind(int64_t(kMaxAttempts));
                s.Step();
            }
            // The IN condition looks redundant beside the OR, but it repeats the condition of the
            // partial index score_queue, which SQLite needs to see before it can use that index.
            // The lowest id wins, so an expired item goes ahead of newer queued ones.
            Stmt q(*db,
                   "SELECT id, attempts, user_id, run_id, level_id, score, star, crown, "
                   "level_hash, replay, peer FROM score_submissions "
                   "WHERE state IN ('queued', 'taken') AND (state = 'queued' OR lease_until < ?) "
                   "ORDER BY id LIMIT 1");
            q.Bind(now);
            if (!q.Step()) return std::nullopt;
            QueuedScore item;
            item.id = q.Int(0);
            // The attempt number doubles as the lease token. If attempt 1 expires and the item is
            // taken again as attempt 2, a late Finish with 1 no longer matches the row.
            item.attempt = int(q.Int(1)) + 1;
            item.sub.userId = q.Text(2);
            item.sub.runId = q.Text(3);
            item.sub.claim = {int(q.Int(4)), int(q.Int(5)), int(q.Int(6)), int(q.Int(7))};
            item.sub.levelHash = q.Text(8);
            item.sub.replay = q.Text(9);
            item.sub.peer = q.Text(10);
            Stmt u(*db,
                   "UPDATE score_submissions SET state = 'taken', attempts = ?, lease_until = ?, "
                   "updated_at = ? WHERE id = ?");
            // A lease taken at second 1000 for 60 seconds holds through 1060; the strict
            // comparison above frees the item from 1061 on.
            u.Bind(int64_t(item.attempt)).Bind(now + leaseSeconds).Bind(now).Bind(item.id);
            u.Step();
            return item;
        });
    }

    bool Finish(int64_t id, int attempt, const ScoreVerdict& v) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        return Transaction(*db, [&] {
            const int64_t now = NowSeconds();
            // Only the state and the attempt are compared, not lease_until: a verifier that
            // overran its lease may still finish as long as nobody took the item again and Take
            // has not refused it.
            Stmt q(*db,
                   "SELECT user_id, level_id, score, star, crown FROM score_submissions "
                   "WHERE id = ? AND state = 'taken' AND attempts = ?");
            q.Bind(id).Bind(int64_t(attempt));
            if (!q.Step()) return false;
            const std::string user = q.Text(0);
            // The values to list come from the stored submission; the verdict only decides whether
            // they count.
            const int64_t level = q.Int(1), score = q.Int(2), star = q.Int(3), crown = q.Int(4);
            Stmt u(*db,
                   "UPDATE score_submissions SET state = ?, code = ?, detail = ?, updated_at = ?, "
                   "replay = CASE WHEN ? THEN replay ELSE '' END WHERE id = ?");
            // A refused replay is kept only as its verdict; a listed one stays as the proof.
            u.Bind(std::string(v.listed ? "listed" : "refused")).Bind(v.code).Bind(v.detail)
                .Bind(now).Bind(int64_t(v.listed)).Bind(id);
            u.Step();
            if (!v.listed) return true;
            Stmt old(*db, "SELECT score FROM scores WHERE level_id = ? AND user_id = ?");
            old.Bind(level).Bind(user);
            if (!old.Step()) {
                Stmt ins(*db,
                         "INSERT INTO scores (level_id, user_id, score, star, crown, tiebreak, "
                         "submission_id, listed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
                // The tiebreak is the negated submission id, because boards sort it descending:
                // among equal scores, submission 10 (-10) stands above submission 12 (-12).
                ins.Bind(level).Bind(user).Bind(score).Bind(star).Bind(crown).Bind(-id).Bind(id)
                    .Bind(now);
                ins.Step();
                // The score, its band and the player count change in the same transaction, so a
                // reader never sees a rank that disagrees with the rows.
                Band(*db, level, score, 1);
                // Only an account's first score on the level raises the player count; an
                // improvement leaves it alone.
                Stmt n(*db,
                       "INSERT INTO score_levels (level_id, players) VALUES (?, 1) "
                       "ON CONFLICT (level_id) DO UPDATE SET players = players + 1");
                n.Bind(level);
                n.Step();
            } else if (old.Int(0) < score) {
                // Moves the account between bands: going from 500 to 800 takes one from band 1 and
                // adds one to band 3. Within one band the two changes cancel out. An equal or
                // lower score never gets here, so the account keeps its earlier tiebreak.
                Band(*db, level, old.Int(0), -1);
                Band(*db, level, score, 1);
                Stmt up(*db,
                        "UPDATE scores SET score = ?, star = ?, crown = ?, tiebreak = ?, "
                        "submission_id = ?, listed_at = ? WHERE level_id = ? AND user_id = ?");
                up.Bind(score).Bind(star).Bind(crown).Bind(-id).Bind(id).Bind(now).Bind(level)
                    .Bind(user);
                up.Step();
            }
            // True means the verdict was recorded, even when the score did not beat the account's
            // best.
            return true;
        });
    }

    std::optional<std::pair<std::string, std::string>> StateOf(const std::string& userId,
                                                               const std::string& runId) override {
        auto db = pool_.Borrow();
        Stmt q(*db, "SELECT state, code FROM score_submissions WHERE user_id = ? AND run_id = ?");
        q.Bind(userId).Bind(runId);
        if (!q.Step()) return std::nullopt;
        return std::make_pair(q.Text(0), q.Text(1));
    }

    Board Read(int levelId, int limit, const std::string& userId, int neighbours) override {
        auto db = pool_.Borrow();
        // One read transaction: the rows, the rank and the count agree with each other.
        db->Exec("BEGIN");
        try {
            Board b = ReadIn(*db, levelId, limit, userId, neighbours);
            db->Exec("COMMIT");
            return b;
        } catch (...) {
            // The transaction must end before the connection goes back to the pool, or the next
            // borrower's BEGIN would fail inside it.
            db->Rollback();
            throw;
        }
    }

    int64_t QueueLength() override {
        auto db = pool_.Borrow();
        Stmt q(*db, "SELECT COUNT(*) FROM score_submissions WHERE state IN ('queued', 'taken')");
        return q.Step() ? q.Int(0) : 0;
    }

private:
    // Adds a signed change to one band, creating its row on first use.
    static void Band(Db& db, int64_t level, int64_t score, int64_t change) {
        Stmt s(db,
               "INSERT INTO score_buckets (level_id, bucket, players) VALUES (?, ?, ?) "
               "ON CONFLICT (level_id, bucket) DO UPDATE SET players = players + excluded.players");
        s.Bind(level).Bind(score / kScoreBand).Bind(change);
        s.Step();
    }

    Board ReadIn(Db& db, int levelId, int limit, const std::string& userId, int neighbours) {
        Board b;
        {
            Stmt n(db, "SELECT players FROM score_levels WHERE level_id = ?");
            n.Bind(int64_t(levelId));
            // A level without listed scores has no row here, and players stays 0.
            if (n.Step()) b.players = n.Int(0);
        }
        {
            Stmt s(db, (std::string(kRowColumns) +
                        "WHERE s.level_id = ? ORDER BY s.score DESC, s.tiebreak DESC LIMIT ?")
                           .c_str());
            s.Bind(userId).Bind(int64_t(levelId)).Bind(int64_t(limit));
            int64_t rank = 0;
            while (s.Step()) b.rows.push_back(RowOf(s, ++rank));
        }
        // Without an account, or when it has no score on the level, the board is just the count
        // and the top rows.
        if (userId.empty()) return b;
        Stmt mine(db, "SELECT score, tiebreak FROM scores WHERE level_id = ? AND user_id = ?");
        mine.Bind(int64_t(levelId)).Bind(userId);
        if (!mine.Step()) return b;
        const int64_t score = mine.Int(0), tiebreak = mine.Int(1);
        // The bands above the player's, then those ahead inside its band.
        const int64_t band = score / kScoreBand;
        // SUM over no rows is NULL, so COALESCE turns a player in the highest band into 0 accounts
        // above.
        Stmt bands(db,
                   "SELECT COALESCE(SUM(players), 0) FROM score_buckets "
                   "WHERE level_id = ? AND bucket > ?");
        bands.Bind(int64_t(levelId)).Bind(band);
        bands.Step();
        // Counts only the rest of the player's own band. A score of 700 lies in band 2, so the
        // scan covers 700 to 767; with 40 accounts in higher bands and 5 ahead here, the rank is
        // 46.
        Stmt better(db,
                    "SELECT COUNT(*) FROM scores WHERE level_id = ? AND score >= ? AND score < ? "
                    "AND (score, tiebreak) > (?, ?)");
        better.Bind(int64_t(levelId)).Bind(score).Bind((band + 1) * kScoreBand).Bind(score)
            .Bind(tiebreak);
        better.Step();
        const int64_t rank = bands.Int(0) + better.Int(0) + 1;
        std::vector<BoardRow> above;
        {
            // Ascending order makes the limit keep the nearest better rows rather than the top of
            // the board. They arrive nearest first, so ranks count down from the player's: 45,
            // then 44 for rank 46.
            Stmt s(db, (std::string(kRowColumns) +
                        "WHERE s.level_id = ? AND (s.score, s.tiebreak) > (?, ?) "
                        "ORDER BY s.score, s.tiebreak LIMIT ?")
                           .c_str());
            s.Bind(userId).Bind(int64_t(levelId)).Bind(score).Bind(tiebreak)
                .Bind(int64_t(neighbours));
            int64_t r = rank;
            while (s.Step()) above.push_back(RowOf(s, --r));
        }
        // Reversed, so that around runs best first.
        b.around.assign(above.rbegin(), above.rend());
        {
            Stmt s(db, (std::string(kRowColumns) +
                        "WHERE s.level_id = ? AND s.user_id = ?")
                           .c_str());
            s.Bind(userId).Bind(int64_t(levelId)).Bind(userId);
            if (s.Step()) {
                b.own = RowOf(s, rank);
                b.around.push_back(*b.own);
            }
        }
        {
            Stmt s(db, (std::string(kRowColumns) +
                        "WHERE s.level_id = ? AND (s.score, s.tiebreak) < (?, ?) "
                        "ORDER BY s.score DESC, s.tiebreak DESC LIMIT ?")
                           .c_str());
            s.Bind(userId).Bind(int64_t(levelId)).Bind(score).Bind(tiebreak)
                .Bind(int64_t(neighbours));
            // Rows below arrive nearest first already and are appended directly, with ranks
            // counting up from the player's.
            int64_t r = rank;
            while (s.Step()) b.around.push_back(RowOf(s, ++r));
        }
        return b;
    }

    Pool<Db> pool_;
    // Held by Submit, Take and Finish; the reading methods go without it.
    std::mutex writeMutex_;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenSqliteScoreStore(const std::filesystem::path& file,
                                                 unsigned connections) {
    return std::make_unique<SqliteScoreStore>(file, connections);
}

}  // namespace tavorix::gameserver
