#pragma once
// The game server's SQLite connection, statement and transaction helpers, shared by the account
// storage (sqlite_storage.cpp) and the world boards (score_sqlite.cpp) on the same file.
//   sqlite::Db db(file, sqlite::Db::Create);   // opens (or makes) the file, WAL, full syncs
//   sqlite::Stmt s(db, "SELECT ... WHERE id = ?");
//   s.Bind(id);
//   while (s.Step()) use(s.Text(0), s.Int(1));
//   sqlite::Transaction(db, [&] { ...; return result; });  // BEGIN IMMEDIATE ... COMMIT
// Every failure throws StorageError with SQLite's message.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/game_server/storage.h"

namespace tavorix::gameserver::sqlite {

class Db {
public:
    // Create makes a missing file and sets it to WAL (kept in the file); Existing opens a file
    // the storage has already made.
    enum Mode { Create, Existing };
    Db(const std::filesystem::path& file, Mode mode) {
        const int flags = SQLITE_OPEN_READWRITE | (mode == Create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open " + file.string() + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        if (mode == Create) Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string why = err ? err : "?";
            sqlite3_free(err);
            throw StorageError(std::string("sqlite: ") + why);
        }
    }
    void Rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    sqlite3* Handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement with its parameters bound in order.
class Stmt {
public:
    Stmt(Db& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db.Handle(), sql, -1, &s_, nullptr) != SQLITE_OK) Fail();
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& Bind(const std::string& v) {
        sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Bind(int64_t v) {
        sqlite3_bind_int64(s_, ++n_, v);
        return *this;
    }
    bool Step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail();
    }
    std::string Text(int col) {
        const auto* p = sqlite3_column_text(s_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(s_, col)))
                 : std::string();
    }
    int64_t Int(int col) { return sqlite3_column_int64(s_, col); }
    int Changes() { return sqlite3_changes(db_.Handle()); }

private:
    [[noreturn]] void Fail() {
        throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(db_.Handle()));
    }
    Db& db_;
    sqlite3_stmt* s_ = nullptr;
    int n_ = 0;
};

// Runs f inside BEGIN IMMEDIATE ... COMMIT, rolled back when it throws; returns what f returns.
template <typename F>
auto Transaction(Db& db, F&& f) {
    db.Exec("BEGIN IMMEDIATE");
    try {
        auto r = f();
        db.Exec("COMMIT");
        return r;
    } catch (...) {
        db.Rollback();
        throw;
    }
}

}  // namespace tavorix::gameserver::sqlite
