// The embedded backend: one SQLite file in the server's data folder, in WAL mode so readers
// never wait for the writer, with full syncs so an answered update survives a crash.
#include <sqlite3.h>

#include <mutex>

#include "app/game_server/pool.h"
#include "app/game_server/score_store.h"
#include "app/game_server/sqlite_db.h"
#include "app/game_server/storage.h"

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
  save_version INTEGER NOT NULL DEFAULT -1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (login_kind, login_key)
);
CREATE TABLE IF NOT EXISTS identities (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at INTEGER NOT NULL,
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
const SchemaStep kSteps[] = {{1, kSchemaV1}, {2, kSchemaV2}, {3, kScoreSchemaSqlite},
                             {4, kScoreBucketsSqlite}};

using sqlite::Db;
using sqlite::Stmt;

// Brings the database to the newest schema in one transaction, or refuses one that a newer
// server has already moved past. Writers of other processes wait (IMMEDIATE).
void Migrate(Db& db, const std::filesystem::path& file) {
    // The write lock is taken before the version is read. Two processes starting at once therefore
    // cannot both see the old version: the second waits, then reads what the first one recorded.
    db.Exec("BEGIN IMMEDIATE");
    try {
        db.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        int64_t current = 0;
        {
            // MAX over an empty table gives one row holding NULL, and COALESCE turns it into 0, so
            // a new database and one without a recorded version both run every step. The block
            // finalises the SELECT before the schema changes begin.
            Stmt s(db, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
            if (s.Step()) current = s.Int(0);
        }
        // Checked before any step runs. The throw lands in the catch below, so a refused database
        // does not even keep a newly made schema_version table.
        CheckSchemaVersion(current, kSteps, "sqlite database " + file.string());
        // Relies on kSteps being in ascending order. A database at version 2 skips the first two
        // steps and runs 3 and 4; one at version 4 runs none.
        for (const SchemaStep& step : kSteps)
            if (step.version > current) db.Exec(step.sql);
        const int64_t latest = LatestVersion(kSteps);
        if (current < latest) {
            // Delete and insert keep a single row in the table. A database already at the newest
            // version is not written here.
            db.Exec("DELETE FROM schema_version");
            Stmt s(db, "INSERT INTO schema_version (version) VALUES (?)");
            s.Bind(latest);
            s.Step();
        }
        db.Exec("COMMIT");
    } catch (...) {
        // Called directly, with its result ignored, so that a failing ROLLBACK cannot replace the
        // exception being rethrown.
        sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Each call borrows one connection for its whole length, and the methods that write then also take
// writeMutex_. Keep that order: connection first, mutex second. Statements are declared after
// both, so they are finalised before the lock and the connection are given back.
class SqliteStorage : public Storage {
public:
    SqliteStorage(const std::filesystem::path& file, unsigned connections) : file_(file) {
        std::error_code ec;
        // An error here is dropped on purpose: if the folder is missing, opening the file below
        // throws StorageError with the path in it.
        std::filesystem::create_directories(file.parent_path(), ec);
        // Asking for 0 connections still opens one.
        for (unsigned i = 0; i < std::max(1u, connections); ++i) {
            auto db = std::make_unique<Db>(file, Db::Create);
            // Only the first connection migrates, and it does so before the others are opened, so
            // they start on the finished schema. A throw here fails the constructor.
            if (i == 0) Migrate(*db, file);
            pool_.Add(std::move(db));
        }
    }
    std::string Backend() const override { return "sqlite"; }

    // Finds or creates the account in one statement, so two first logins with the same (kind, key)
    // cannot make two accounts. On a conflict the new random id is discarded, only user_name
    // changes, and RETURNING gives the id already stored.
    std::string Login(const std::string& kind, const std::string& key,
                      const std::string& userName) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        const int64_t now = NowSeconds();
        Stmt s(*db,
               "INSERT INTO accounts (user_id, login_kind, login_key, user_name, created_at, "
               "updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (login_kind, login_key) DO "
               "UPDATE SET user_name = excluded.user_name RETURNING user_id");
        s.Bind(RandomHexId()).Bind(kind).Bind(key).Bind(userName).Bind(now).Bind(now);
        // RETURNING yields a row for the insert and for the update alike, so having no row counts
        // as a failure.
        if (!s.Step()) throw StorageError("login returned no account");
        return s.Text(0);
    }

    // Reads without writeMutex_. An unknown user gives nullopt, while an account without a save
    // gives "" and -1 from the column defaults.
    std::optional<Account> Find(const std::string& userId) override {
        auto db = pool_.Borrow();
        Stmt s(*db, "SELECT user_name, per_data, save_version FROM accounts WHERE user_id = ?");
        s.Bind(userId);
        if (!s.Step()) return std::nullopt;
        return Account{userId, s.Text(0), s.Text(1), s.Int(2)};
    }

    // The version test sits in the UPDATE's WHERE clause, so comparing and writing are one atomic
    // step, also against other processes. With version 7 stored, an upload of 7 or 8 replaces it
    // and one of 6 changes no row.
    SaveResult Save(const std::string& userId, int64_t version, const std::string& perData,
                    int64_t& storedVersion) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        {
            Stmt s(*db,
                   "UPDATE accounts SET per_data = ?, save_version = ?, updated_at = ? "
                   "WHERE user_id = ? AND save_version <= ?");
            s.Bind(perData).Bind(version).Bind(NowSeconds()).Bind(userId).Bind(version);
            s.Step();
            // The count belongs to the connection, which this call has to itself, so it is the
            // count of the UPDATE just run.
            if (s.Changes() > 0) {
                storedVersion = version;
                return SaveResult::Stored;
            }
        }
        // No row changed, which means either an unknown user or a higher stored version; this
        // query tells them apart. For an unknown user storedVersion is left untouched.
        Stmt q(*db, "SELECT save_version FROM accounts WHERE user_id = ?");
        q.Bind(userId);
        if (!q.Step()) return SaveResult::NoSuchUser;
        storedVersion = q.Int(0);
        return SaveResult::OlderVersion;
    }

    // merge runs with writeMutex_ held and the transaction open, so it holds up other writers
    // while it works. It must not call a writing method of this storage, because the mutex is not
    // recursive. If it throws, the transaction is rolled back and the exception passes on.
    SaveResult MergeSave(const std::string& userId, const SaveMerge& merge,
                         int64_t& storedVersion) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        db->Exec("BEGIN IMMEDIATE");
        try {
            SaveResult result = SaveResult::Stored;
            {
                Stmt q(*db, "SELECT per_data, save_version FROM accounts WHERE user_id = ?");
                q.Bind(userId);
                if (!q.Step()) {
                    result = SaveResult::NoSuchUser;
                } else {
                    // Set before merge is called, so a nullopt answer reports the version that
                    // stays. The result is Stored in that case too.
                    storedVersion = q.Int(1);
                    if (auto next = merge(q.Text(0), q.Int(1))) {
                        Stmt u(*db,
                               "UPDATE accounts SET per_data = ?, save_version = ?, updated_at = ? "
                               "WHERE user_id = ?");
                        // The pair is (version, data), the reverse of the first two parameters.
                        // Unlike Save, nothing compares versions here: what merge returns is
                        // written.
                        u.Bind(next->second).Bind(next->first).Bind(NowSeconds()).Bind(userId);
                        u.Step();
                        storedVersion = next->first;
                    }
                }
            }
            // Both statements are finalised by the end of the block above. An unknown user also
            // comes through here, to end a transaction that wrote nothing.
            db->Exec("COMMIT");
            return result;
        } catch (...) {
            sqlite3_exec(db->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // A repeated id or token hash breaks the PRIMARY KEY or UNIQUE rule, and Step throws
    // StorageError. The binds follow the column order, with the hash before the name, not the
    // order of the arguments.
    void AddIdentity(const std::string& id, const std::string& name,
                     const std::string& tokenHash) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        Stmt s(*db,
               "INSERT INTO identities (id, token_hash, name, created_at) VALUES (?, ?, ?, ?)");
        s.Bind(id).Bind(tokenHash).Bind(name).Bind(NowSeconds());
        s.Step();
    }

    std::optional<Identity> IdentityByToken(const std::string& tokenHash) override {
        auto db = pool_.Borrow();
        Stmt s(*db, "SELECT id, name FROM identities WHERE token_hash = ?");
        s.Bind(tokenHash);
        if (!s.Step()) return std::nullopt;
        return Identity{s.Text(0), s.Text(1)};
    }

    // One transaction for the batch: either all events are stored or none, with one commit to sync
    // instead of one for each event. The rows share a single received_at.
    void AddEvents(const std::vector<AnalyticsEvent>& events, const std::string& peer) override {
        auto db = pool_.Borrow();
        std::lock_guard write(writeMutex_);
        db->Exec("BEGIN IMMEDIATE");
        try {
            const int64_t now = NowSeconds();
            for (const AnalyticsEvent& e : events) {
                // Prepared anew for each event because Stmt only counts its parameters upwards and
                // has no reset.
                Stmt s(*db,
                       "INSERT INTO events (received_at, peer, app, name, label, value, "
                       "client_time) VALUES (?, ?, ?, ?, ?, ?, ?)");
                s.Bind(now).Bind(peer).Bind(e.app).Bind(e.name).Bind(e.label).Bind(e.value).Bind(
                    e.clientTime);
                s.Step();
            }
            db->Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Turns a StorageError into false; exceptions of other types pass through.
    bool Ping() override {
        try {
            auto db = pool_.Borrow();
            Stmt s(*db, "SELECT 1");
            return s.Step();
        } catch (const StorageError&) {
            return false;
        }
    }

    // SQLite's online backup: a consistent copy while the server goes on serving.
    void Backup(const std::filesystem::path& target) override {
        auto db = pool_.Borrow();
        sqlite3* out = nullptr;
        if (sqlite3_open_v2(target.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle, which holds the message and must be closed.
            // It is null only when there was no memory for it.
            const std::string why = out ? sqlite3_errmsg(out) : "out of memory";
            sqlite3_close(out);
            throw StorageError("cannot write " + target.string() + ": " + why);
        }
        sqlite3_backup* b = sqlite3_backup_init(out, "main", db->Handle(), "main");
        // -1 copies all pages in a single step, so success is SQLITE_DONE and not SQLITE_OK. A
        // null b means the backup could not be started.
        int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
        if (b) sqlite3_backup_finish(b);
        // Copied into a string first, because the message belongs to the handle closed on the next
        // line.
        const std::string why = sqlite3_errmsg(out);
        sqlite3_close(out);
        if (rc != SQLITE_DONE) throw StorageError("backup to " + target.string() + ": " + why);
    }

private:
    std::filesystem::path file_;
    Pool<Db> pool_;
    // SQLite takes one writer at a time; writers of this process queue here instead of in
    // SQLite's busy handler, which sleeps in coarse steps. Readers never wait for it (WAL).
    std::mutex writeMutex_;
};

}  // namespace

// Opening and migrating happen in the constructor, so a database that cannot be used throws here
// and not at the first request.
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file,
                                           unsigned connections) {
    return std::make_unique<SqliteStorage>(file, connections);
}

}  // namespace tavorix::gameserver
