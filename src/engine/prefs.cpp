#include "engine/prefs.h"

#include "engine/file_writes.h"
#include "engine/log.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <variant>
#include <vector>

// Storage: one table, prefs(key TEXT PRIMARY KEY, type INTEGER, value). The type column says
// which setter wrote the value; the value column holds it in SQLite's own INTEGER, REAL or TEXT
// form, so the file stays readable with the sqlite3 shell.
//
// Reads are typed the way engine preference stores usually are: a getter only answers for a key
// written by the matching setter. GetInt on a key set with SetFloat or SetString returns the
// default (no conversion), likewise GetFloat on an int key; a set of another type replaces the
// key's type. HasKey answers for any type.
//
// Every set is its own autocommit transaction in WAL mode, so another process that opens the file
// (the authoring tool) sees it at once. synchronous=NORMAL: a power cut may lose the last sets, an
// application crash loses nothing. A Batch is one BEGIN IMMEDIATE ... COMMIT around its sets: a
// kill anywhere inside leaves the file as it was before the batch, since SQLite drops a WAL
// transaction that has no commit record.
//
// Reads come from an in-memory map that mirrors the database: a read from SQLite costs a few
// file-lock system calls (~6 us here), the map a lookup. Like other engine preference stores,
// changes another process makes to the file while it is open here are seen at the next Open().
//
// Before Open() and after Close() the map is the whole store. Open() starts from the database
// alone (values set in memory before it are dropped, with a log line); Close() keeps the map, so
// late reads during shutdown still answer, but later sets reach no file.

namespace engine {
namespace {

enum class Type : int { Int = 1, Float = 2, String = 3 };
using Value = std::variant<int, float, std::string>;

Type TypeOf(const Value& v) {
    return Type(int(v.index()) + 1);
}

struct State {
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* del = nullptr;
    std::map<std::string, Value> memory;
    bool setWhileClosed = false;  // the map holds changes that no file has seen

    // The open batch, if any. The store holds a few hundred small values, so the undo of a
    // batch is simply the map as it stood when the batch began.
    int batchDepth = 0;
    bool batchInDb = false;       // BEGIN went through: the batch's statements share it
    bool batchNoFile = false;     // BEGIN failed: the batch's statements stay in memory
    bool batchAbandoned = false;  // an inner batch ended without Commit()
    std::map<std::string, Value> batchUndo;
    std::vector<std::string> batchKeys;  // what the batch set or deleted
    std::function<void()> observer;

    // A folder that cannot be written: the file is open read-only (what it holds is what the
    // game shows), the values set since wait in `pending`, and every few seconds the store
    // tries again to write them. `problem` says why, in the system's own words.
    bool readOnly = false;
    std::set<std::string> pending;
    bool pendingAll = false;  // a DeleteAll is among them: the file is rewritten whole
    std::string problem;
    int64_t nextRetryMs = 0;
    // No file yet, and the folder takes no writes (a first start on a full or read-only disk,
    // or without permission): the map is the whole store, and every few seconds the file is
    // made and given all of it.
    bool toCreate = false;

    bool memoryScope = false;  // a MemoryScope holds the store it found
};

State& S() {
    static State s;
    return s;
}

bool IsDamageCode(int rc) {
    int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

struct OpenResult {
    bool ok = false;
    bool damaged = false;
    std::string reason;
};

void CloseDb(State& s) {
    // Closing with a batch open rolls its transaction back; the map keeps the batch's values.
    s.batchInDb = false;
    if (s.batchDepth > 0) s.batchNoFile = true;
    sqlite3_finalize(s.set);
    sqlite3_finalize(s.del);
    s.set = s.del = nullptr;
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
}

OpenResult Fail(State& s, int rc, const std::string& what) {
    OpenResult r;
    r.damaged = IsDamageCode(rc);
    r.reason = what + ": " + (s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc));
    CloseDb(s);
    return r;
}

OpenResult OpenDb(State& s, const std::string& path) {
    int rc =
        sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Fail(s, rc, "open");
    sqlite3_extended_result_codes(s.db, 1);
    // The authoring tool may hold the write lock for a moment.
    sqlite3_busy_timeout(s.db, 3000);
    // The first statements are the first reads of the file: a file that is not a database
    // fails here with SQLITE_NOTADB.
    if ((rc = sqlite3_exec(s.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)))
        return Fail(s, rc, "journal mode");
    if ((rc = sqlite3_exec(s.db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)))
        return Fail(s, rc, "synchronous");

    // A database with a sound header can still have broken pages; the store is tiny, so a full
    // page check at every start costs nothing worth measuring.
    sqlite3_stmt* check = nullptr;
    if ((rc = sqlite3_prepare_v2(s.db, "PRAGMA quick_check", -1, &check, nullptr)))
        return Fail(s, rc, "check");
    rc = sqlite3_step(check);
    std::string verdict;
    if (rc == SQLITE_ROW) {
        auto* text = sqlite3_column_text(check, 0);
        verdict = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(check);
    if (rc != SQLITE_ROW) return Fail(s, rc, "check");
    if (verdict != "ok") {
        OpenResult r;
        r.damaged = true;
        // The check answers with several lines; one log line is enough to say what broke.
        for (auto& c : verdict)
            if (c == '\n') c = ' ';
        if (verdict.size() > 200) verdict = verdict.substr(0, 200) + "...";
        r.reason = "check: " + verdict;
        CloseDb(s);
        return r;
    }

    if ((rc = sqlite3_exec(s.db,
                           "CREATE TABLE IF NOT EXISTS prefs ("
                           "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
                           nullptr, nullptr, nullptr)))
        return Fail(s, rc, "create table");
    sqlite3_stmt* probe = nullptr;
    // A "prefs" table of another shape is some other program's file, not ours to write into:
    // preparing against it fails and it is set aside like a damaged one.
    rc =
        sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs LIMIT 0", -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(
            s.db, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)", -1, &s.set,
            nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(s.db, "DELETE FROM prefs WHERE key = ?1", -1, &s.del, nullptr);
    if (rc != SQLITE_OK) {
        OpenResult r = Fail(s, rc, "prepare");
        r.damaged = r.damaged || (rc & 0xFF) == SQLITE_ERROR;
        return r;
    }
    OpenResult r;
    r.ok = true;
    return r;
}

// Moves the damaged file (and any journal beside it) out of the way, keeping it for a look.
bool SetAside(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string base =
        path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target = base;
    for (int n = 1; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
    fs::rename(path, target, ec);
    if (ec) {
        LogErrorF("prefs: cannot move damaged '", path, "' aside: ", ec.message());
        if (!fs::remove(path, ec) || ec) return false;
        target.clear();
    }
    // A stale WAL must not be replayed into the fresh database.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::string side = path + suffix;
        if (!fs::exists(side, ec)) continue;
        if (!target.empty()) fs::rename(side, target + suffix, ec);
        if (target.empty() || ec) fs::remove(side, ec);
    }
    if (!target.empty()) LogErrorF("prefs: damaged database kept as '", target, "'");
    return true;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int64_t kRetryMs = 2000;

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why the folder of `path` takes no writes, from the system's own answer: a small file is
// made, written, synced and removed beside the database. "" when that works.
std::string WriteProblemOf(const std::string& path) {
    const std::string probe = FolderOf(path) + "/.prefs-write-check";
    int err = 0;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
    } else {
        char block[4096] = {};
        if (::write(fd, block, sizeof block) != ssize_t(sizeof block) || ::fsync(fd) != 0)
            err = errno ? errno : ENOSPC;
        ::close(fd);
        ::unlink(probe.c_str());
    }
    return err == 0 ? "" : WriteProblemText(err, FolderOf(path));
}

// A statement failed to reach the file: why, from SQLite's code and the system's errno.
std::string ProblemAfter(State& s, int rc) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_FULL) return "the disk is full";
    std::string why = WriteProblemOf(s.path);
    if (!why.empty()) return why;
    if (const int err = s.db ? sqlite3_system_errno(s.db) : 0) return std::strerror(err);
    return s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
}

void SetProblem(State& s, const std::string& why) {
    if (why != s.problem)
        LogErrorF("prefs: '", s.path, "' cannot be written (", why,
                  "); progress is kept in memory and written when it can be");
    s.problem = why;
    s.nextRetryMs = NowMs() + kRetryMs;
}

// The file as it stands, for reading only. A WAL database in a folder that cannot be written
// has no place for its shared-memory file; then it is read as an unchanging file.
bool OpenReadOnly(State& s, const std::string& path) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#')
            uri += c == '%' ? "%25" : c == '?' ? "%3f" : "%23";
        else
            uri += c;
    }
    for (const std::string& name : {path, uri + "?immutable=1"}) {
        int rc =
            sqlite3_open_v2(name.c_str(), &s.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_stmt* probe = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs LIMIT 1", -1, &probe,
                                    nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(probe);
        sqlite3_finalize(probe);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
        if (s.db) sqlite3_close(s.db);
        s.db = nullptr;
    }
    return false;
}

// A reason WriteProblemOf gives for a disk that takes no writes (as opposed to, say, a folder
// that does not exist).
bool IsDiskFault(const std::string& why) {
    return why == "the disk is full" || why == "the disk is read-only" ||
           why.rfind("no permission to write in ", 0) == 0;
}

bool OpenOrRecover(State& s, const std::string& path) {
    OpenResult r = OpenDb(s, path);
    if (r.ok) return true;
    if (!r.damaged) {
        // Not damage: the folder takes no writes (full, read-only, no permission). What the
        // file holds is still the player's: read it, and write once that can be done again.
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && OpenReadOnly(s, path)) {
            s.readOnly = true;
            s.path = path;
            std::string why = WriteProblemOf(path);
            SetProblem(s, why.empty() ? r.reason : why);
            return true;
        }
        const std::string why = WriteProblemOf(path);
        if (IsDiskFault(why)) {
            // Nothing stored yet: the record starts empty, and is written once it can be.
            s.toCreate = true;
            s.pendingAll = true;
            s.path = path;
            SetProblem(s, why);
            return false;
        }
        LogErrorF("prefs: cannot open '", path, "' (", why.empty() ? r.reason : why,
                  "); using defaults in memory");
        return false;
    }
    LogErrorF("prefs: database '", path, "' is damaged (", r.reason, "); starting a fresh one");
    if (!SetAside(path)) return false;
    r = OpenDb(s, path);
    if (r.ok) return true;
    LogErrorF("prefs: cannot create '", path, "' (", r.reason, "); using defaults in memory");
    return false;
}

// Decodes one row; false for a type this build does not know (left alone in the file).
bool DecodeRow(sqlite3_stmt* st, int typeCol, Value& out) {
    int valueCol = typeCol + 1;
    switch (Type(sqlite3_column_int(st, typeCol))) {
        case Type::Int:
            out = int(sqlite3_column_int64(st, valueCol));
            return true;
        case Type::Float:
            out = float(sqlite3_column_double(st, valueCol));
            return true;
        case Type::String: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, valueCol));
            out = std::string(text ? text : "", size_t(sqlite3_column_bytes(st, valueCol)));
            return true;
        }
    }
    return false;
}

std::map<std::string, Value> LoadAll(State& s) {
    std::map<std::string, Value> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs", -1, &st, nullptr) !=
        SQLITE_OK) {
        LogErrorF("prefs: reading '", s.path, "' failed: ", sqlite3_errmsg(s.db));
        return out;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto* key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        Value v;
        if (DecodeRow(st, 1, v))
            out.emplace(std::string(key ? key : "", size_t(sqlite3_column_bytes(st, 0))),
                        std::move(v));
    }
    if (rc != SQLITE_DONE)
        LogErrorF("prefs: reading '", s.path, "' failed: ", sqlite3_errmsg(s.db));
    sqlite3_finalize(st);
    return out;
}

void BindValue(sqlite3_stmt* st, const Value& v) {
    sqlite3_bind_int(st, 2, int(TypeOf(v)));
    switch (TypeOf(v)) {
        case Type::Int:
            sqlite3_bind_int64(st, 3, std::get<int>(v));
            break;
        case Type::Float:
            sqlite3_bind_double(st, 3, double(std::get<float>(v)));
            break;
        case Type::String: {
            const auto& text = std::get<std::string>(v);
            sqlite3_bind_text(st, 3, text.data(), int(text.size()), SQLITE_STATIC);
            break;
        }
    }
}

// One write-through statement: a set (value given) or a delete (none). A failure is logged;
// the value stays in the map, so the rest of this session still sees what the game set.
// A key whose value the file does not have yet: written at the next retry.
void Defer(State& s, const std::string& key) {
    s.pending.insert(key);
}

void Write(State& s, const std::string& key, const Value* value) {
    if (s.batchDepth > 0) s.batchKeys.push_back(key);
    // While the file takes no writes, sets wait for the next retry instead of failing (and
    // logging) one by one.
    if (s.batchNoFile || s.readOnly || !s.problem.empty()) {
        Defer(s, key);
        return;
    }
    sqlite3_stmt* st = value ? s.set : s.del;
    sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
    if (value) BindValue(st, *value);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        LogErrorF("prefs: writing '", key, "' to '", s.path, "' failed: ", sqlite3_errmsg(s.db));
        SetProblem(s, ProblemAfter(s, rc));
        Defer(s, key);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc == SQLITE_DONE && s.observer) s.observer();
}

bool Exec(State& s, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(s.db, sql, nullptr, nullptr, &err) == SQLITE_OK) {
        if (s.observer) s.observer();
        return true;
    }
    LogErrorF("prefs: '", sql, "' on '", s.path, "' failed: ", err ? err : sqlite3_errmsg(s.db));
    sqlite3_free(err);
    return false;
}

void EndBatch(State& s) {
    s.batchDepth = 0;
    s.batchInDb = s.batchNoFile = s.batchAbandoned = false;
    s.batchUndo.clear();
    s.batchKeys.clear();
}

// Writes what waits in one transaction: true when the file took it all (or nothing waits).
// A read-only file is first opened again for writing.
bool Flush(State& s) {
    if (s.toCreate) {
        OpenResult r = OpenDb(s, s.path);
        if (!r.ok) {
            std::string why = WriteProblemOf(s.path);
            SetProblem(s, why.empty() ? r.reason : why);
            return false;
        }
        s.toCreate = false;
        s.pendingAll = true;
    }
    if (s.pending.empty() && !s.pendingAll && !s.readOnly) return true;
    if (s.readOnly) {
        const std::string path = s.path;
        CloseDb(s);
        OpenResult r = OpenDb(s, path);
        if (!r.ok) {
            if (!OpenReadOnly(s, path)) LogErrorF("prefs: '", path, "' cannot be read any more");
            std::string why = WriteProblemOf(path);
            SetProblem(s, why.empty() ? r.reason : why);
            return false;
        }
        s.readOnly = false;
    }
    int rc = sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && s.pendingAll)
        rc = sqlite3_exec(s.db, "DELETE FROM prefs", nullptr, nullptr, nullptr);
    std::vector<std::string> keys;
    if (s.pendingAll)
        for (const auto& [key, value] : s.memory) keys.push_back(key);
    else
        keys.assign(s.pending.begin(), s.pending.end());
    for (size_t i = 0; rc == SQLITE_OK && i < keys.size(); ++i) {
        auto it = s.memory.find(keys[i]);
        sqlite3_stmt* st = it != s.memory.end() ? s.set : s.del;
        sqlite3_bind_text(st, 1, keys[i].data(), int(keys[i].size()), SQLITE_STATIC);
        if (it != s.memory.end()) BindValue(st, it->second);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(s.db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
        SetProblem(s, ProblemAfter(s, rc));
        return false;
    }
    if (s.observer) s.observer();
    LogInfoF("prefs: '", s.path, "' takes writes again; ", keys.size(),
             " values kept in memory are written");
    s.pending.clear();
    s.pendingAll = false;
    s.problem.clear();
    return true;
}

void RetryIfDue(State& s) {
    if (s.problem.empty() || !(s.db || s.toCreate) || s.batchDepth > 0 || NowMs() < s.nextRetryMs)
        return;
    s.nextRetryMs = NowMs() + kRetryMs;
    Flush(s);
}

void RollBack(State& s) {
    if (s.batchInDb && s.db) {
        // A failed rollback leaves the transaction to SQLite, which drops it at close.
        sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    s.memory = std::move(s.batchUndo);
    EndBatch(s);
}

template <class T>
T Get(const std::string& key, const T& defaultValue) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    auto it = s.memory.find(key);
    if (it == s.memory.end()) return defaultValue;
    if (const T* typed = std::get_if<T>(&it->second)) return *typed;
    return defaultValue;
}

void Set(const std::string& key, Value value) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Value& slot = s.memory[key];
    slot = std::move(value);
    if (s.db) {
        Write(s, key, &slot);
        RetryIfDue(s);
    } else if (s.toCreate) {
        RetryIfDue(s);
    } else {
        s.setWhileClosed = true;
    }
}

}  // namespace

void Prefs::Open(const std::string& dbPath) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.db) CloseDb(s);
    // A batch open across Open() belongs to the old file: it ends here, unwritten.
    EndBatch(s);
    s.path.clear();
    if (s.setWhileClosed)
        LogInfoF("prefs: values set while no database was open are not kept in '", dbPath, "'");
    s.memory.clear();
    s.setWhileClosed = false;
    s.readOnly = s.pendingAll = s.toCreate = false;
    s.pending.clear();
    s.problem.clear();
    if (!OpenOrRecover(s, dbPath)) return;
    s.path = dbPath;
    s.memory = LoadAll(s);
}

void Prefs::Close() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // A last try for what waits; what still cannot be written is lost with the process.
    if ((s.db || s.toCreate) && !s.problem.empty() && s.batchDepth == 0 && !Flush(s))
        LogErrorF("prefs: ", s.pending.size() + (s.pendingAll ? 1 : 0),
                  " values could not be written to '", s.path, "' (", s.problem, ")");
    CloseDb(s);
    s.path.clear();
    s.readOnly = s.toCreate = false;
}

std::string Prefs::WriteProblem() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.problem;
}

bool Prefs::RetryWrites() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    RetryIfDue(s);
    return s.problem.empty();
}

bool Prefs::RetryWritesNow() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.nextRetryMs = 0;
    RetryIfDue(s);
    return s.problem.empty();
}

bool Prefs::IsOpen() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.db != nullptr;
}

const std::string& Prefs::Path() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.path;
}

int Prefs::GetInt(const std::string& key, int defaultValue) {
    return Get<int>(key, defaultValue);
}

float Prefs::GetFloat(const std::string& key, float defaultValue) {
    return Get<float>(key, defaultValue);
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    return Get<std::string>(key, defaultValue);
}

void Prefs::SetInt(const std::string& key, int value) {
    Set(key, value);
}
void Prefs::SetFloat(const std::string& key, float value) {
    Set(key, value);
}
void Prefs::SetString(const std::string& key, const std::string& value) {
    Set(key, value);
}

bool Prefs::HasKey(const std::string& key) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.memory.count(key) != 0;
}

void Prefs::DeleteKey(const std::string& key) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.memory.erase(key);
    if (s.db) {
        Write(s, key, nullptr);
        RetryIfDue(s);
    } else if (s.toCreate) {
        RetryIfDue(s);
    } else {
        s.setWhileClosed = true;
    }
}

void Prefs::DeleteAll() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.memory.clear();
    if (!s.db) {
        s.pendingAll = s.pendingAll || s.toCreate;
        return;
    }
    if (s.batchNoFile || s.readOnly || !Exec(s, "DELETE FROM prefs")) {
        s.pendingAll = true;
        if (s.problem.empty()) SetProblem(s, ProblemAfter(s, sqlite3_errcode(s.db)));
    }
}

Prefs::Batch::Batch() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.batchDepth++ > 0) return;
    s.batchUndo = s.memory;
    if (!s.db) return;
    // IMMEDIATE takes the write lock now, so the commit cannot fail for a lock taken in between.
    s.batchInDb = !s.readOnly && Exec(s, "BEGIN IMMEDIATE");
    s.batchNoFile = !s.batchInDb;
    if (s.batchNoFile)
        LogErrorF("prefs: a batch of values for '", s.path, "' stays in memory this session");
}

Prefs::Batch::~Batch() {
    if (done_) return;
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.batchDepth == 0) return;
    if (--s.batchDepth > 0) {
        s.batchAbandoned = true;
        return;
    }
    LogErrorF("prefs: a batch ended without being committed; its values are rolled back");
    RollBack(s);
}

bool Prefs::Batch::Commit() {
    if (done_) return false;
    done_ = true;
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.batchDepth == 0) return false;
    if (--s.batchDepth > 0) return true;
    if (s.batchAbandoned) {
        LogErrorF("prefs: part of a batch was abandoned; the whole batch is rolled back");
        RollBack(s);
        return false;
    }
    // Memory only (no database open) has nothing to write and succeeds.
    bool ok = !s.batchNoFile;
    if (s.batchInDb && s.db) {
        ok = Exec(s, "COMMIT");
        // The values stay in the map, as for a failed single set, and are written together
        // when the file takes writes again.
        if (!ok) {
            const int rc = sqlite3_errcode(s.db);
            sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
            SetProblem(s, ProblemAfter(s, rc));
            s.pending.insert(s.batchKeys.begin(), s.batchKeys.end());
        }
    }
    EndBatch(s);
    return ok;
}

struct Prefs::MemoryScope::Saved {
    sqlite3* db;
    std::string path;
    sqlite3_stmt* set;
    sqlite3_stmt* del;
    std::map<std::string, Value> memory;
    bool setWhileClosed, readOnly, pendingAll, toCreate;
    std::set<std::string> pending;
    std::string problem;
    int64_t nextRetryMs;
};

Prefs::MemoryScope::MemoryScope() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.batchDepth > 0)
        throw std::logic_error("Prefs::MemoryScope: a batch is open, and it would span two stores");
    if (s.memoryScope) throw std::logic_error("Prefs::MemoryScope: one is already in use");
    saved_.reset(new Saved{s.db, std::move(s.path), s.set, s.del, std::move(s.memory),
                           s.setWhileClosed, s.readOnly, s.pendingAll, s.toCreate,
                           std::move(s.pending), std::move(s.problem), s.nextRetryMs});
    s.db = nullptr;
    s.set = s.del = nullptr;
    s.path.clear();
    s.memory.clear();
    s.setWhileClosed = s.readOnly = s.pendingAll = s.toCreate = false;
    s.pending.clear();
    s.problem.clear();
    s.memoryScope = true;
}

Prefs::MemoryScope::~MemoryScope() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // A batch left open inside the scope belongs to the scope's store: it ends unwritten.
    EndBatch(s);
    // Open() inside the scope would have opened a file of its own: it goes, the saved one comes
    // back.
    if (s.db) CloseDb(s);
    s.toCreate = false;
    Saved& v = *saved_;
    s.db = v.db;
    s.path = std::move(v.path);
    s.set = v.set;
    s.del = v.del;
    s.memory = std::move(v.memory);
    s.setWhileClosed = v.setWhileClosed;
    s.readOnly = v.readOnly;
    s.pendingAll = v.pendingAll;
    s.toCreate = v.toCreate;
    s.pending = std::move(v.pending);
    s.problem = std::move(v.problem);
    s.nextRetryMs = v.nextRetryMs;
    s.memoryScope = false;
}

void Prefs::SetWriteObserver(std::function<void()> observer) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.observer = std::move(observer);
}

}  // namespace engine
