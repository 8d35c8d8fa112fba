#include "engine/prefs.h"

#include "engine/log.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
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
// (the authoring tool, a second game instance) sees it at once. synchronous=NORMAL: a power cut
// may lose the last sets, an application crash loses nothing.
//
// Before Open() and after Close() the store is an in-memory map. Open() starts from the
// database alone (values set in memory before it are dropped, with a log line); Close() leaves
// a copy of the database's contents in memory so late reads during shutdown still answer.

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
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* del = nullptr;
    std::map<std::string, Value> memory;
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
    sqlite3_finalize(s.get);
    sqlite3_finalize(s.set);
    sqlite3_finalize(s.del);
    s.get = s.set = s.del = nullptr;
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
        r.reason = "check: " + verdict;
        CloseDb(s);
        return r;
    }

    if ((rc = sqlite3_exec(s.db,
                           "CREATE TABLE IF NOT EXISTS prefs ("
                           "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
                           nullptr, nullptr, nullptr)))
        return Fail(s, rc, "create table");
    // A "prefs" table of another shape is some other program's file, not ours to write into:
    // preparing against it fails and it is set aside like a damaged one.
    rc = sqlite3_prepare_v2(s.db, "SELECT type, value FROM prefs WHERE key = ?1", -1, &s.get,
                            nullptr);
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

bool OpenOrRecover(State& s, const std::string& path) {
    OpenResult r = OpenDb(s, path);
    if (r.ok) return true;
    if (!r.damaged) {
        LogErrorF("prefs: cannot open '", path, "' (", r.reason, "); using defaults in memory");
        return false;
    }
    LogErrorF("prefs: database '", path, "' is damaged (", r.reason,
              "); starting a fresh one with defaults");
    if (!SetAside(path)) return false;
    r = OpenDb(s, path);
    if (r.ok) return true;
    LogErrorF("prefs: cannot create '", path, "' (", r.reason, "); using defaults in memory");
    return false;
}

bool ReadRow(State& s, const std::string& key, Value& out) {
    sqlite3_stmt* st = s.get;
    sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    bool found = false;
    if (rc == SQLITE_ROW) {
        found = true;
        switch (Type(sqlite3_column_int(st, 0))) {
            case Type::Int:
                out = int(sqlite3_column_int64(st, 1));
                break;
            case Type::Float:
                out = float(sqlite3_column_double(st, 1));
                break;
            case Type::String: {
                auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                out = std::string(text ? text : "", size_t(sqlite3_column_bytes(st, 1)));
                break;
            }
            default:
                found = false;  // a row some other writer left with a type we do not know
        }
    } else if (rc != SQLITE_DONE) {
        LogErrorF("prefs: reading '", key, "' from '", s.path, "' failed: ", sqlite3_errmsg(s.db));
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return found;
}

// Runs a prepared write; a database found damaged while the game runs is replaced like one
// found at start-up and the write is tried once more on the fresh file.
void Write(State& s, const std::string& key, sqlite3_stmt* State::*which,
           void (*bind)(sqlite3_stmt*, const void*), const void* arg) {
    for (int attempt = 0; attempt < 2 && s.db; ++attempt) {
        sqlite3_stmt* st = s.*which;
        sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
        if (bind) bind(st, arg);
        int rc = sqlite3_step(st);
        std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(s.db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc == SQLITE_DONE) return;
        LogErrorF("prefs: writing '", key, "' to '", s.path, "' failed: ", msg);
        if (!IsDamageCode(rc)) return;
        std::string path = s.path;
        CloseDb(s);
        if (!OpenOrRecover(s, path)) s.path.clear();
    }
}

void BindValue(sqlite3_stmt* st, const void* arg) {
    const Value& v = *static_cast<const Value*>(arg);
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

std::map<std::string, Value> Snapshot(State& s) {
    std::map<std::string, Value> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s.db, "SELECT key FROM prefs", -1, &st, nullptr) != SQLITE_OK)
        return out;
    std::vector<std::string> keys;
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        keys.emplace_back(text ? text : "", size_t(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    for (const auto& key : keys) {
        Value v;
        if (ReadRow(s, key, v)) out.emplace(key, std::move(v));
    }
    return out;
}

template <class T>
T Get(const std::string& key, const T& defaultValue) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Value v;
    if (s.db) {
        if (!ReadRow(s, key, v)) return defaultValue;
    } else {
        auto it = s.memory.find(key);
        if (it == s.memory.end()) return defaultValue;
        v = it->second;
    }
    if (const T* typed = std::get_if<T>(&v)) return *typed;
    return defaultValue;
}

void Set(const std::string& key, Value value) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.db)
        Write(s, key, &State::set, &BindValue, &value);
    else
        s.memory[key] = std::move(value);
}

}  // namespace

void Prefs::Open(const std::string& dbPath) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.db) CloseDb(s);
    s.path.clear();
    if (!s.memory.empty()) {
        LogInfoF("prefs: ", s.memory.size(), " values set before opening '", dbPath,
                 "' are not kept");
        s.memory.clear();
    }
    if (OpenOrRecover(s, dbPath)) s.path = dbPath;
}

void Prefs::Close() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.db) return;
    s.memory = Snapshot(s);
    CloseDb(s);
    s.path.clear();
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
    if (!s.db) return s.memory.count(key) != 0;
    Value v;
    return ReadRow(s, key, v);
}

void Prefs::DeleteKey(const std::string& key) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.db)
        Write(s, key, &State::del, nullptr, nullptr);
    else
        s.memory.erase(key);
}

void Prefs::DeleteAll() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.memory.clear();
    if (!s.db) return;
    char* err = nullptr;
    if (sqlite3_exec(s.db, "DELETE FROM prefs", nullptr, nullptr, &err) != SQLITE_OK) {
        LogErrorF("prefs: clearing '", s.path, "' failed: ", err ? err : "?");
        sqlite3_free(err);
    }
}

}  // namespace engine
