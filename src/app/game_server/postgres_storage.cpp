// The backend for deployments with several server processes behind a load balancer: the same
// tables in PostgreSQL, reached through libpq with parameterised statements only.
#include <libpq-fe.h>

#include <cstdlib>

#include "app/game_server/pool.h"
#include "app/game_server/score_store.h"
#include "app/game_server/storage.h"
#include "engine/log.h"

namespace tavorix::gameserver {
namespace {

// The schema by version, applied in order at start (see Migrate). Version 1 is the schema the
// server had before it kept a version, written so that it leaves such a database as it is.
const char* kSchemaV1 = R"(
CREATE TABLE IF NOT EXISTS accounts (
  user_id TEXT PRIMARY KEY,
  login_kind TEXT NOT NULL,
  login_key TEXT NOT NULL,
  user_name TEXT NOT NULL,
  per_data TEXT NOT NULL DEFAULT '',
  save_version BIGINT NOT NULL DEFAULT -1,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  UNIQUE (login_kind, login_key)
);
CREATE TABLE IF NOT EXISTS identities (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS events (
  id BIGSERIAL PRIMARY KEY,
  received_at BIGINT NOT NULL,
  peer TEXT NOT NULL,
  app TEXT NOT NULL,
  name TEXT NOT NULL,
  label TEXT NOT NULL,
  value TEXT NOT NULL,
  client_time TEXT NOT NULL
);
)";
// Events are read back by the time they came in.
const char* kSchemaV2 = "CREATE INDEX IF NOT EXISTS events_received_at ON events (received_at)";

// The world boards: the verifier's queue and the listed scores (score_store.h).
const SchemaStep kSteps[] = {{1, kSchemaV1}, {2, kSchemaV2}, {3, kScoreSchemaPostgres},
                             {4, kScoreBucketsPostgres}};

// One libpq connection, used by one thread at a time: the pool lends it to a single borrower. Run
// is for a single statement with parameters, Script for fixed SQL text that may hold several
// statements.
class Conn {
public:
    // Throws StorageError when the connection cannot be made. The destructor does not run for a
    // constructor that throws, so Connect frees the handle itself in that case.
    explicit Conn(const std::string& url) : url_(url) { Connect(); }
    ~Conn() { PQfinish(c_); }

    // Runs one statement; a connection lost since the last use is opened again once.
    PGresult* Run(const char* sql, const std::vector<std::string>& params) {
        // The second pass is for a lost connection alone. An SQL error on a live connection, such
        // as a duplicate key, throws on the first pass, since running it again would fail the same
        // way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // libpq notices a dropped connection when a call on it fails, so the status here may
            // still read OK on the first pass; the reset then happens on the second.
            if (PQstatus(c_) != CONNECTION_OK) PQreset(c_);
            // Only pointers are gathered: they stay valid because params outlives the call. Values
            // travel as NUL-terminated text, and the null type array leaves the server to infer
            // each type from the statement.
            std::vector<const char*> values;
            for (const auto& p : params) values.push_back(p.c_str());
            PGresult* r = PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0);
            const ExecStatusType st = PQresultStatus(r);
            // The result now belongs to the caller, who wraps it in a Result to have it cleared.
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
            // The message lives inside the result, so it is copied before PQclear releases it.
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            if (attempt == 0 && PQstatus(c_) != CONNECTION_OK) continue;
            throw StorageError("postgresql: " + why);
        }
        throw StorageError("postgresql: connection lost");
    }
    void Script(const char* sql) {
        // PQexec takes several statements separated by semicolons, which PQexecParams refuses; the
        // first schema step needs this. It makes one attempt and does not reopen the connection.
        PGresult* r = PQexec(c_, sql);
        // Both statuses count as success because scripts include a SELECT (the advisory lock) as
        // well as commands that return no rows.
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) throw StorageError("postgresql: " + why);
    }

private:
    void Connect() {
        c_ = PQconnectdb(url_.c_str());
        if (PQstatus(c_) != CONNECTION_OK) {
            // The message names host and port, never the password.
            const std::string why = PQerrorMessage(c_);
            // libpq hands back a handle even when connecting fails, and it must be finished after
            // its error text has been copied.
            PQfinish(c_);
            c_ = nullptr;
            throw StorageError("cannot connect to postgresql: " + why);
        }
    }
    std::string url_;
    PGconn* c_ = nullptr;
};

// Owns a PGresult and clears it at the end of the scope. It is built in place from what Run
// returns; a copy would clear the same result twice. Text yields an empty string for SQL NULL, and
// Changed yields 0 for a command that reports no row count.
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

// Brings the database to the newest schema in one transaction, or refuses one that a newer
// server has already moved past. Several processes may start at once: the advisory lock lets one
// migrate while the others wait and then find nothing left to do.
void Migrate(Conn& c) {
    // Stands outside the try block: if BEGIN fails there is no transaction to roll back.
    c.Script("BEGIN");
    try {
        // Taken before the version is read, so a process that waited here sees the version its
        // predecessor committed. PostgreSQL drops this lock by itself when the transaction ends.
        c.Script("SELECT pg_advisory_xact_lock(7310402)");
        c.Script("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
        // The aggregate yields one row even on an empty table, so a new database reads as version
        // 0 and gets every step.
        Result r{c.Run("SELECT COALESCE(MAX(version), 0) FROM schema_version", {})};
        const int64_t current = r.Rows() > 0 ? r.Int(0, 0) : 0;
        // Checked before any step runs, so a refused database keeps its schema.
        CheckSchemaVersion(current, kSteps, "postgresql database");
        // Relies on kSteps being in ascending order. A database at version 2 skips steps 1 and 2
        // and runs 3 and 4. Schema changes are transactional in PostgreSQL, so a step that fails
        // undoes those before it.
        for (const SchemaStep& step : kSteps)
            if (step.version > current) c.Script(step.sql);
        const int64_t latest = LatestVersion(kSteps);
        if (current < latest) {
            // Delete then insert keeps the table at a single row, whatever number of steps was
            // just applied.
            c.Script("DELETE FROM schema_version");
            Result{c.Run("INSERT INTO schema_version (version) VALUES ($1)",
                         {std::to_string(latest)})};
        }
        c.Script("COMMIT");
    } catch (...) {
        // A failure of the rollback is swallowed so that the caller gets the error that caused it.
        try {
            c.Script("ROLLBACK");
        } catch (const StorageError&) {
        }
        throw;
    }
}

// The storage over a pool of connections. Each method borrows one for its whole run and gives it
// back on return or throw. Results are declared after the lease, so they are cleared before
// another thread can get the connection.
class PostgresStorage : public Storage {
public:
    PostgresStorage(const std::string& url, unsigned connections) {
        // At least one connection is opened even when 0 is asked for, as Borrow on an empty pool
        // would wait forever. The schema is brought up to date on the first, before the others
        // connect.
        for (unsigned i = 0; i < std::max(1u, connections); ++i) {
            auto c = std::make_unique<Conn>(url);
            if (i == 0) Migrate(*c);
            pool_.Add(std::move(c));
        }
    }
    std::string Backend() const override { return "postgresql"; }

    std::string Login(const std::string& kind, const std::string& key,
                      const std::string& userName) override {
        auto c = pool_.Borrow();
        const std::string now = std::to_string(NowSeconds());
        // Finds or creates the account in one statement, so two first logins at once end with the
        // same account. The random id is used only for a new row; on a conflict RETURNING gives
        // the id already there. The update is needed for that, since DO NOTHING would return no
        // row. The save and updated_at are left alone.
        Result r{c->Run(
            "INSERT INTO accounts (user_id, login_kind, login_key, user_name, created_at, "
            "updated_at) VALUES ($1, $2, $3, $4, $5, $5) ON CONFLICT (login_kind, login_key) DO "
            "UPDATE SET user_name = excluded.user_name RETURNING user_id",
            {RandomHexId(), kind, key, userName, now})};
        if (r.Rows() != 1) throw StorageError("login returned no account");
        return r.Text(0, 0);
    }

    std::optional<Account> Find(const std::string& userId) override {
        auto c = pool_.Borrow();
        Result r{c->Run("SELECT user_name, per_data, save_version FROM accounts WHERE user_id = $1",
                        {userId})};
        if (r.Rows() == 0) return std::nullopt;
        return Account{userId, r.Text(0, 0), r.Text(0, 1), r.Int(0, 2)};
    }

    SaveResult Save(const std::string& userId, int64_t version, const std::string& perData,
                    int64_t& storedVersion) override {
        auto c = pool_.Borrow();
        const std::string v = std::to_string(version);
        {
            // The version test sits inside the update, so check and write cannot be split by
            // another save. Equal versions overwrite: with 5 stored, an upload of 5 or 6 is kept
            // and 4 changes nothing. A new account holds -1, so version 0 passes.
            Result r{
                c->Run("UPDATE accounts SET per_data = $1, save_version = $2, updated_at = $3 "
                       "WHERE user_id = $4 AND save_version <= $2",
                       {perData, v, std::to_string(NowSeconds()), userId})};
            if (r.Changed() > 0) {
                storedVersion = version;
                return SaveResult::Stored;
            }
        }
        // No row changed, which has two possible causes: the account is unknown, or it holds a
        // higher version. storedVersion is set in the second case only.
        Result q{c->Run("SELECT save_version FROM accounts WHERE user_id = $1", {userId})};
        if (q.Rows() == 0) return SaveResult::NoSuchUser;
        storedVersion = q.Int(0, 0);
        return SaveResult::OlderVersion;
    }

    SaveResult MergeSave(const std::string& userId, const SaveMerge& merge,
                         int64_t& storedVersion) override {
        auto c = pool_.Borrow();
        c->Script("BEGIN");
        try {
            SaveResult result = SaveResult::Stored;
            // FOR UPDATE holds the account's row until the transaction ends, so a second merge for
            // the same account waits and then starts from this one's outcome instead of
            // overwriting it.
            Result q{c->Run(
                "SELECT per_data, save_version FROM accounts WHERE user_id = $1 FOR UPDATE",
                {userId})};
            if (q.Rows() == 0) {
                result = SaveResult::NoSuchUser;
            } else {
                storedVersion = q.Int(0, 1);
                // When merge returns nothing the row stays as it is, and the answer is still
                // Stored with the version already kept. An exception from merge rolls back like a
                // database error.
                if (auto next = merge(q.Text(0, 0), q.Int(0, 1))) {
                    Result u{c->Run(
                        "UPDATE accounts SET per_data = $1, save_version = $2, updated_at = $3 "
                        "WHERE user_id = $4",
                        {next->second, std::to_string(next->first), std::to_string(NowSeconds()),
                         userId})};
                    storedVersion = next->first;
                }
            }
            c->Script("COMMIT");
            return result;
        } catch (...) {
            try {
                c->Script("ROLLBACK");
            } catch (const StorageError&) {
            }
            throw;
        }
    }

    void AddIdentity(const std::string& id, const std::string& name,
                     const std::string& tokenHash) override {
        auto c = pool_.Borrow();
        // A repeated id or token hash breaks a unique constraint and surfaces as StorageError.
        Result r{c->Run(
            "INSERT INTO identities (id, token_hash, name, created_at) VALUES ($1, $2, $3, $4)",
            {id, tokenHash, name, std::to_string(NowSeconds())})};
    }

    std::optional<Identity> IdentityByToken(const std::string& tokenHash) override {
        auto c = pool_.Borrow();
        Result r{c->Run("SELECT id, name FROM identities WHERE token_hash = $1", {tokenHash})};
        if (r.Rows() == 0) return std::nullopt;
        return Identity{r.Text(0, 0), r.Text(0, 1)};
    }

    void AddEvents(const std::vector<AnalyticsEvent>& events, const std::string& peer) override {
        auto c = pool_.Borrow();
        c->Script("BEGIN");
        try {
            // One time for the whole batch, so its events share the same received_at.
            const std::string now = std::to_string(NowSeconds());
            // One transaction spares a commit per event, and a row the database refuses takes the
            // earlier rows of the batch back with it.
            for (const AnalyticsEvent& e : events) {
                Result r{
                    c->Run("INSERT INTO events (received_at, peer, app, name, label, value, "
                           "client_time) VALUES ($1, $2, $3, $4, $5, $6, $7)",
                           {now, peer, e.app, e.name, e.label, e.value, e.clientTime})};
            }
            c->Script("COMMIT");
        } catch (...) {
            try {
                c->Script("ROLLBACK");
            } catch (const StorageError&) {
            }
            throw;
        }
    }

    // Goes through Run, so a connection dropped while idle is reopened and still counts as alive.
    // It waits for a free connection like the other methods.
    bool Ping() override {
        try {
            auto c = pool_.Borrow();
            Result r{c->Run("SELECT 1", {})};
            return r.Rows() == 1;
        } catch (const StorageError&) {
            return false;
        }
    }

private:
    Pool<Conn> pool_;
};

}  // namespace

// Connects and migrates before returning; either failing throws StorageError.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, unsigned connections) {
    return std::make_unique<PostgresStorage>(url, connections);
}

}  // namespace tavorix::gameserver
