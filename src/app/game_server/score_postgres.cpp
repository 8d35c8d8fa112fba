// The world boards on PostgreSQL (see score_store.h): several server processes, each with its
// verifiers, share one queue; an item is handed to one of them with FOR UPDATE SKIP LOCKED, so
// they never wait on each other's items.
#include <libpq-fe.h>

#include <cstdlib>

#include "app/game_server/pool.h"
#include "app/game_server/score_store.h"

namespace tavorix::gameserver {

// Schema step 3 of the PostgreSQL storage (postgres_storage.cpp applies it).
const char* const kScoreSchemaPostgres = R"(
CREATE TABLE IF NOT EXISTS score_submissions (
  id BIGSERIAL PRIMARY KEY,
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
  lease_until BIGINT NOT NULL DEFAULT 0,
  code TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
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
  tiebreak BIGINT NOT NULL,
  submission_id BIGINT NOT NULL,
  listed_at BIGINT NOT NULL,
  PRIMARY KEY (level_id, user_id)
);
CREATE INDEX IF NOT EXISTS scores_rank ON scores (level_id, score, tiebreak);
CREATE TABLE IF NOT EXISTS score_levels (
  level_id INTEGER PRIMARY KEY,
  players BIGINT NOT NULL
);
)";

// Schema step 4: how many players each band of 256 scores holds, per level, which lets a rank be
// found without counting every better score. Score 1000 falls in bucket 3 (768 to 1023). The table
// is emptied and refilled from scores, so the counts start out exact. The 256 written here and
// kScoreBand, by which Band divides, must stay equal.
const char* const kScoreBucketsPostgres = R"(
CREATE TABLE IF NOT EXISTS score_buckets (
  level_id INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  players BIGINT NOT NULL,
  PRIMARY KEY (level_id, bucket)
);
DELETE FROM score_buckets;
INSERT INTO score_buckets (level_id, bucket, players)
  SELECT level_id, score / 256, COUNT(*) FROM scores GROUP BY level_id, score / 256;
)";

namespace {

// One connection that knows whether it is inside a transaction. The flag decides if a lost
// connection may be reopened: a new session would have neither the snapshot nor the row locks of
// the old one, so the rest of a transaction must not run on it.
class Conn {
public:
    // On failure the handle is finished here, because the destructor does not run when a
    // constructor throws.
    explicit Conn(const std::string& url) {
        c_ = PQconnectdb(url.c_str());
        if (PQstatus(c_) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(c_);
            PQfinish(c_);
            c_ = nullptr;
            throw StorageError("cannot connect to postgresql: " + why);
        }
    }
    ~Conn() { PQfinish(c_); }
    // One statement; a connection lost since the last use is opened again once (outside a
    // transaction only: inside one the loss is the caller's failure).
    PGresult* Run(const char* sql, const std::vector<std::string>& params) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Outside a transaction a dead connection is replaced; inside one the statement goes
            // to the dead connection and fails, which ends the transaction with an exception.
            if (PQstatus(c_) != CONNECTION_OK && !inTransaction_) PQreset(c_);
            std::vector<const char*> values;
            for (const auto& p : params) values.push_back(p.c_str());
            PGresult* r = PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0);
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
            // Copied first, as PQclear frees the text.
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            if (attempt == 0 && !inTransaction_ && PQstatus(c_) != CONNECTION_OK) continue;
            throw StorageError("postgresql: " + why);
        }
        throw StorageError("postgresql: connection lost");
    }
    // The flag is set after BEGIN has succeeded, so BEGIN itself may still reopen a connection
    // that died while idle.
    void Begin() {
        PQclear(Run("BEGIN", {}));
        inTransaction_ = true;
    }
    void Commit() {
        inTransaction_ = false;
        PQclear(Run("COMMIT", {}));
    }
    // Goes past Run and ignores the outcome, so it does not throw and the caller's own exception
    // survives. Clearing the flag lets the next borrower reopen the connection if it was lost.
    void Rollback() {
        inTransaction_ = false;
        PQclear(PQexec(c_, "ROLLBACK"));
    }

private:
    PGconn* c_ = nullptr;
    bool inTransaction_ = false;
};

// Clears its PGresult at the end of the scope. Used as an unnamed temporary, it frees the result
// of a statement whose rows nobody reads. It must not be copied, or the result would be cleared
// twice.
struct Result {
    PGresult* r;
    ~Result() { PQclear(r); }
    int Rows() const { return PQntuples(r); }
    std::string Text(int row, int col) const { return PQgetvalue(r, row, col); }
    int64_t Int(int row, int col) const {
        return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
    }
    int Changed() const { return std::atoi(PQcmdTuples(r)); }
};

// Runs f between BEGIN and COMMIT and passes on its value, so f must return something. Any normal
// return commits, even a false one; only an exception rolls back.
template <typename F>
auto Transaction(Conn& c, F&& f) {
    c.Begin();
    try {
        auto r = f();
        c.Commit();
        return r;
    } catch (...) {
        c.Rollback();
        throw;
    }
}

// Statement parameters are sent as text, so numbers are written out in decimal.
std::string S(int64_t v) {
    return std::to_string(v);
}

// The shared start of the board queries. $1 is the viewing player's id, so each query numbers its
// own parameters from $2. RowOf reads the columns by position, so the two change together. The
// left join keeps a score whose account is gone, with an empty name.
const char* kRowColumns =
    "SELECT s.score, s.star, s.crown, COALESCE(a.user_name, ''), s.user_id = $1 "
    "FROM scores s LEFT JOIN accounts a ON a.user_id = s.user_id ";

// The rank is not in the table: the caller works it out from the row's place in its query.
// PostgreSQL writes a true boolean as "t" in text results.
BoardRow RowOf(const Result& r, int row, int64_t rank) {
    BoardRow b;
    b.rank = rank;
    b.score = int(r.Int(row, 0));
    b.star = int(r.Int(row, 1));
    b.crown = int(r.Int(row, 2));
    b.name = r.Text(row, 3);
    b.me = r.Text(row, 4) == "t";
    return b;
}

// The score store over its own pool. Each public method borrows one connection; the private
// helpers are handed it and do not borrow, because with a pool of one a second Borrow in the same
// call would wait forever.
class PostgresScoreStore : public ScoreStore {
public:
    // Only connects. The tables come from the storage's migration, which must have run before the
    // first query.
    PostgresScoreStore(const std::string& url, unsigned connections) {
        for (unsigned i = 0; i < std::max(1u, connections); ++i)
            pool_.Add(std::make_unique<Conn>(url));
    }

    bool Submit(const ScoreSubmission& sub, std::string& state) override {
        auto c = pool_.Borrow();
        const std::string now = S(NowSeconds());
        // The unique pair of account and run makes a resend harmless: the insert then changes no
        // row and the first submission stays. Two accounts may use the same run id.
        Result r{c->Run(
            "INSERT INTO score_submissions (user_id, run_id, level_id, score, star, crown, "
            "level_hash, replay, peer, created_at, updated_at) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $10) "
            "ON CONFLICT (user_id, run_id) DO NOTHING",
            {sub.userId, sub.runId, S(sub.claim.levelId), S(sub.claim.score), S(sub.claim.star),
             S(sub.claim.crown), sub.levelHash, sub.replay, sub.peer, now})};
        if (r.Changed() > 0) {
            state = "queued";
            return true;
        }
        // A known run: report how far the first submission has come, which may already be listed
        // or refused.
        Result q{c->Run("SELECT state FROM score_submissions WHERE user_id = $1 AND run_id = $2",
                        {sub.userId, sub.runId})};
        state = q.Rows() ? q.Text(0, 0) : "queued";
        return false;
    }

    std::optional<QueuedScore> Take(int64_t leaseSeconds) override {
        auto c = pool_.Borrow();
        const int64_t now = NowSeconds();
        // Gives up on items whose lease ran out on their last permitted attempt. It has to come
        // first, since the pick below does not look at attempts and would hand such an item out
        // again.
        Result{c->Run("UPDATE score_submissions SET state = 'refused', code = 'verifier-lost', "
                      "detail = 'no verifier finished it', updated_at = $1 "
                      "WHERE state = 'taken' AND lease_until < $1 AND attempts >= $2",
                      {S(now), S(kMaxAttempts)})};
        // One statement: the row is picked, locked (skipping rows other verifiers hold) and
        // leased at once.
        Result r{c->Run(
            "UPDATE score_submissions s SET state = 'taken', attempts = s.attempts + 1, "
            "lease_until = $2, updated_at = $1 FROM (SELECT id FROM score_submissions "
            "WHERE state IN ('queued', 'taken') AND (state = 'queued' OR lease_until < $1) "
            "ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) q WHERE s.id = q.id "
            "RETURNING s.id, s.attempts, s.user_id, s.run_id, s.level_id, s.score, s.star, "
            "s.crown, s.level_hash, s.replay, s.peer",
            {S(now), S(now + leaseSeconds)})};
        // Nothing to hand out: the queue is empty, or its items are leased or locked by others.
        if (r.Rows() == 0) return std::nullopt;
        QueuedScore item;
        item.id = r.Int(0, 0);
        // The caller has to pass this number back to Finish as proof that it still holds the item.
        item.attempt = int(r.Int(0, 1));
        item.sub.userId = r.Text(0, 2);
        item.sub.runId = r.Text(0, 3);
        item.sub.claim = {int(r.Int(0, 4)), int(r.Int(0, 5)), int(r.Int(0, 6)), int(r.Int(0, 7))};
        item.sub.levelHash = r.Text(0, 8);
        item.sub.replay = r.Text(0, 9);
        item.sub.peer = r.Text(0, 10);
        return item;
    }

    // Records a verdict and, for a listed run, updates the board, all in one transaction, so the
    // totals match the scores. True means the verdict was accepted, even where the player's better
    // score stays on the board.
    bool Finish(int64_t id, int attempt, const ScoreVerdict& v) override {
        auto c = pool_.Borrow();
        return Transaction(*c, [&] {
            const std::string now = S(NowSeconds());
            // The attempt number shuts out a verifier that came too late. If the first lease runs
            // out and the item is taken again, attempts is 2, so a Finish with 1 matches no row
            // and returns false. The replay is kept for listed runs and blanked for refused ones.
            Result q{c->Run(
                "UPDATE score_submissions SET state = $3, code = $4, detail = $5, "
                "updated_at = $6, replay = CASE WHEN $7 THEN replay ELSE '' END "
                "WHERE id = $1 AND state = 'taken' AND attempts = $2 "
                "RETURNING user_id, level_id, score, star, crown",
                {S(id), S(attempt), v.listed ? "listed" : "refused", v.code, v.detail, now,
                 v.listed ? "true" : "false"})};
            if (q.Rows() == 0) return false;
            if (!v.listed) return true;
            const std::string user = q.Text(0, 0), level = q.Text(0, 1);
            // One parameter list serves the insert and the update below, so $1 to $8 must mean the
            // same in both. The tiebreak is the negated submission id: boards sort it downwards,
            // so among equal scores submission 10 (-10) stands above 12 (-12).
            const std::vector<std::string> row = {level,          user, q.Text(0, 2), q.Text(0, 3),
                                                  q.Text(0, 4), S(-id), S(id),      now};
            // DO NOTHING tells a player's first score on the level from a later one: a changed row
            // means the player is new to this board.
            Result ins{c->Run(
                "INSERT INTO scores (level_id, user_id, score, star, crown, tiebreak, "
                "submission_id, listed_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
                "ON CONFLICT (level_id, user_id) DO NOTHING",
                row)};
            const int64_t score = q.Int(0, 2);
            if (ins.Changed() > 0) {
                // The player count grows only here, on a first listing; a better score from the
                // same player leaves it alone.
                Result{c->Run("INSERT INTO score_levels (level_id, players) VALUES ($1, 1) "
                              "ON CONFLICT (level_id) DO UPDATE SET players = "
                              "score_levels.players + 1",
                              {level})};
                Band(*c, level, score, 1);
            } else {
                // The row is held from here to the commit: the old score read is the one
                // replaced.
                Result old{c->Run("SELECT score FROM scores WHERE level_id = $1 AND user_id = $2 "
                                  "FOR UPDATE",
                                  {level, user})};
                // Strictly better only: an equal score keeps the older entry, and with it the
                // earlier place in the tie.
                Result up{c->Run("UPDATE scores SET score = $3, star = $4, crown = $5, "
                                 "tiebreak = $6, submission_id = $7, listed_at = $8 "
                                 "WHERE level_id = $1 AND user_id = $2 AND score < $3",
                                 row)};
                // The bands move only if the score did. With bands of 256, going from 1000 to 1300
                // takes one player out of band 3 and puts one into band 5. Skipping either half
                // would shift the ranks Read works out.
                if (up.Changed() > 0 && old.Rows() > 0) {
                    Band(*c, level, old.Int(0, 0), -1);
                    Band(*c, level, score, 1);
                }
            }
            return true;
        });
    }

    std::optional<std::pair<std::string, std::string>> StateOf(const std::string& userId,
                                                               const std::string& runId) override {
        auto c = pool_.Borrow();
        Result q{c->Run(
            "SELECT state, code FROM score_submissions WHERE user_id = $1 AND run_id = $2",
            {userId, runId})};
        // No such run for this account. The code of an existing one is empty until a verdict, or
        // Take giving up on it, sets it.
        if (q.Rows() == 0) return std::nullopt;
        return std::make_pair(q.Text(0, 0), q.Text(0, 1));
    }

    Board Read(int levelId, int limit, const std::string& userId, int neighbours) override {
        auto c = pool_.Borrow();
        // One snapshot: the rows, the rank and the count agree with each other.
        return Transaction(*c, [&] {
            // Must precede the transaction's first query, as PostgreSQL refuses to change the
            // level later. At the default level each query would see its own snapshot, and a score
            // listed in between could make rank and rows disagree.
            Result{c->Run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY", {})};
            return ReadIn(*c, levelId, limit, userId, neighbours);
        });
    }

    // Counts items being verified as well as those waiting.
    int64_t QueueLength() override {
        auto c = pool_.Borrow();
        Result q{c->Run(
            "SELECT COUNT(*) FROM score_submissions WHERE state IN ('queued', 'taken')", {})};
        return q.Rows() ? q.Int(0, 0) : 0;
    }

private:
    // Adds change, +1 or -1, to the band the score falls in, creating the band's row at its first
    // player. The addition happens inside the statement, so verifiers finishing at once do not
    // lose each other's counts.
    static void Band(Conn& c, const std::string& level, int64_t score, int64_t change) {
        Result{c.Run("INSERT INTO score_buckets (level_id, bucket, players) VALUES ($1, $2, $3) "
                     "ON CONFLICT (level_id, bucket) DO UPDATE SET players = "
                     "score_buckets.players + excluded.players",
                     {level, S(score / kScoreBand), S(change)})};
    }

    // Fills the board within the caller's transaction. The top rows come first; the rank and the
    // neighbours follow only for a player who has a score on this level.
    Board ReadIn(Conn& c, int levelId, int limit, const std::string& userId, int neighbours) {
        Board b;
        const std::string level = S(levelId);
        {
            // A level nobody is listed on has no row here, and the board keeps its default count.
            Result n{c.Run("SELECT players FROM score_levels WHERE level_id = $1", {level})};
            if (n.Rows()) b.players = n.Int(0, 0);
        }
        {
            // The joined text is a temporary that lives to the end of the full expression, so its
            // c_str() stays valid during Run.
            Result r{c.Run((std::string(kRowColumns) +
                            "WHERE s.level_id = $2 ORDER BY s.score DESC, s.tiebreak DESC "
                            "LIMIT $3")
                               .c_str(),
                           {userId, level, S(limit)})};
            for (int i = 0; i < r.Rows(); ++i) b.rows.push_back(RowOf(r, i, i + 1));
        }
        if (userId.empty()) return b;
        Result mine{c.Run("SELECT score, tiebreak FROM scores WHERE level_id = $1 AND user_id = $2",
                          {level, userId})};
        if (mine.Rows() == 0) return b;
        // Kept as text because both go straight back as parameters.
        const std::string score = mine.Text(0, 0), tiebreak = mine.Text(0, 1);
        // The bands above the player's, then those ahead inside its band.
        const int64_t band = mine.Int(0, 0) / kScoreBand;
        // Whole bands are summed from their counts, so only the player's own band needs its scores
        // counted. For score 1000 with bands of 256, the band is 3 and this sums bands 4 and up.
        Result above{c.Run("SELECT COALESCE(SUM(players), 0) FROM score_buckets "
                           "WHERE level_id = $1 AND bucket > $2",
                           {level, S(band)})};
        // The rest of the player's band: for 1000, scores from 1000 up to but not including 1024.
        // The pair comparison looks at the score first and the tiebreak on equality, the same
        // order the board is sorted by.
        Result better{c.Run(
            "SELECT COUNT(*) FROM scores WHERE level_id = $1 AND score >= $2 AND score < $4 "
            "AND (score, tiebreak) > ($2, $3)",
            {level, score, tiebreak, S((band + 1) * kScoreBand)})};
        // One more than the number of players ahead: 40 in higher bands and 2 in the same band
        // give rank 43.
        const int64_t rank = above.Int(0, 0) + better.Int(0, 0) + 1;
        {
            // Sorted upwards so that LIMIT keeps the nearest players ahead, not the top of the
            // board. The loop then runs backwards to list the best first: for rank 43 and five
            // neighbours, i = 4 gets rank 38 and i = 0 gets 42.
            Result r{c.Run((std::string(kRowColumns) +
                            "WHERE s.level_id = $2 AND (s.score, s.tiebreak) > ($3, $4) "
                            "ORDER BY s.score, s.tiebreak LIMIT $5")
                               .c_str(),
                           {userId, level, score, tiebreak, S(neighbours)})};
            for (int i = r.Rows() - 1; i >= 0; --i) b.around.push_back(RowOf(r, i, rank - 1 - i));
        }
        {
            Result r{c.Run(
                (std::string(kRowColumns) + "WHERE s.level_id = $2 AND s.user_id = $1").c_str(),
                {userId, level})};
            // The player's own row goes between those ahead and those behind, which keeps the list
            // in board order.
            if (r.Rows()) {
                b.own = RowOf(r, 0, rank);
                b.around.push_back(*b.own);
            }
        }
        {
            // Sorted downwards, so the nearest player behind comes first and the ranks count on
            // from the player's: 44, 45 and so on after 43.
            Result r{c.Run((std::string(kRowColumns) +
                            "WHERE s.level_id = $2 AND (s.score, s.tiebreak) < ($3, $4) "
                            "ORDER BY s.score DESC, s.tiebreak DESC LIMIT $5")
                               .c_str(),
                           {userId, level, score, tiebreak, S(neighbours)})};
            for (int i = 0; i < r.Rows(); ++i) b.around.push_back(RowOf(r, i, rank + 1 + i));
        }
        return b;
    }

    Pool<Conn> pool_;
};

}  // namespace

// Opens every connection before returning and throws StorageError if one cannot be made.
std::unique_ptr<ScoreStore> OpenPostgresScoreStore(const std::string& url, unsigned connections) {
    return std::make_unique<PostgresScoreStore>(url, connections);
}

}  // namespace tavorix::gameserver
