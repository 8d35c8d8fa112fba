#pragma once
// Where tavorix-game-server keeps its accounts, saves, sandbox identities and analytics
// events: one small interface with two backends.
//
//   auto store = OpenStorage("", dataDir, 4);                       // SQLite file in dataDir
//   auto store = OpenStorage("postgresql://u@host:5432/db", {}, 4);  // several server processes
//   std::string id = store->Login("openid", "1234", "Ann");        // created on first login
//   store->Save(id, 7, perData);                                     // refused below the stored
//   version
//
// Every statement is parameterised; the callers validate ids and sizes before they get here.
// Methods are thread-safe (each call borrows one of `connections` database connections) and
// throw StorageError when the database fails.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavorix::gameserver {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Account {
    std::string userId;
    std::string userName;
    std::string perData;       // the compressed save text, "" before the first upload
    int64_t saveVersion = -1;  // -1 before the first upload
};

enum class SaveResult { Stored, NoSuchUser, OlderVersion };

struct Identity {
    std::string id;
    std::string name;
};

struct AnalyticsEvent {
    std::string app, name, label, value;
    std::string clientTime;  // as the client wrote it
};

class Storage {
public:
    virtual ~Storage() = default;
    virtual std::string Backend() const = 0;
    // The user id of the account behind (kind, key), created with a fresh random id on the
    // first login; the stored name follows the latest login.
    virtual std::string Login(const std::string& kind, const std::string& key,
                              const std::string& userName) = 0;
    virtual std::optional<Account> Find(const std::string& userId) = 0;
    // Stores the save unless the stored one has a higher version (equal versions overwrite, so
    // a retried upload is harmless). `storedVersion` gets the version kept afterwards.
    virtual SaveResult Save(const std::string& userId, int64_t version, const std::string& perData,
                            int64_t& storedVersion) = 0;
    // The stored save and what to put in its place: called with the stored per_data and version
    // ("" and -1 before the first upload); nullopt keeps what is stored.
    using SaveMerge = std::function<std::optional<std::pair<int64_t, std::string>>(
        const std::string& storedPerData, int64_t storedVersion)>;
    // Replaces the account's save with what `merge` makes of the stored one, inside one
    // transaction that holds the account's row from the read to the write (BEGIN IMMEDIATE on
    // SQLite, SELECT ... FOR UPDATE on PostgreSQL), so two uploads at once are both merged in.
    // `storedVersion` gets the version kept afterwards. Never answers OlderVersion.
    virtual SaveResult MergeSave(const std::string& userId, const SaveMerge& merge,
                                 int64_t& storedVersion) = 0;
    virtual void AddIdentity(const std::string& id, const std::string& name,
                             const std::string& tokenHash) = 0;
    virtual std::optional<Identity> IdentityByToken(const std::string& tokenHash) = 0;
    virtual void AddEvents(const std::vector<AnalyticsEvent>& events, const std::string& peer) = 0;
    virtual bool Ping() = 0;
    // A consistent copy of the whole database in `target` while the server runs (SQLite); a
    // PostgreSQL database is copied with pg_dump instead, and this throws saying so.
    virtual void Backup(const std::filesystem::path& target);
};

// One step of a backend's schema: the statements that take a database from version - 1 to
// `version`. Each backend lists its steps in order and applies the missing ones at start, in one
// transaction, recording the version reached in the table schema_version.
struct SchemaStep {
    int64_t version;
    const char* sql;
};
template <size_t N>
int64_t LatestVersion(const SchemaStep (&steps)[N]) {
    return steps[N - 1].version;
}
// Throws StorageError when the database is newer than every step known here: a server of an
// older release must not write into a schema it does not know.
template <size_t N>
void CheckSchemaVersion(int64_t found, const SchemaStep (&steps)[N], const std::string& what) {
    if (found > LatestVersion(steps))
        throw StorageError(what + " has schema version " + std::to_string(found) +
                           ", newer than this server's " + std::to_string(LatestVersion(steps)) +
                           ": run the release that made it (or newer)");
}

// `db` empty or "sqlite:PATH" (relative to dataDir) for SQLite, "postgresql://..." or
// "postgres://..." for PostgreSQL.
std::unique_ptr<Storage> OpenStorage(const std::string& db, const std::filesystem::path& dataDir,
                                     unsigned connections);
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file, unsigned connections);
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, unsigned connections);

// 32 lower-case hexadecimal digits from the system's random source.
std::string RandomHexId();
int64_t NowSeconds();

}  // namespace tavorix::gameserver
