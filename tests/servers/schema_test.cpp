// The game server's schema over releases: a database of the schema before versions were kept
// brought to the newest in place, a newer one refused, and a backup taken while serving that
// serves the same accounts once restored.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/game_server/save_codec.h"
#include "app/game_server/storage.h"
#include "app/http/http_server.h"
#include "servers/postgres_support.h"
#include "servers/server_support.h"

namespace {

using namespace servers_test;

class ThreadedSchema : public ::testing::Test {
protected:
    // A new folder for each test; as a fixture member it outlives the stores and servers local to
    // the test bodies.
    TempDir tmp_;
};

}  // namespace

namespace {

// The schema the server made before it kept a version, exactly as it was written then.
const char* kUnversionedSchema = R"(
CREATE TABLE accounts (
  user_id TEXT PRIMARY KEY, login_kind TEXT NOT NULL, login_key TEXT NOT NULL,
  user_name TEXT NOT NULL, per_data TEXT NOT NULL DEFAULT '',
  save_version INTEGER NOT NULL DEFAULT -1, created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL, UNIQUE (login_kind, login_key));
CREATE TABLE identities (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, received_at INTEGER NOT NULL,
  peer TEXT NOT NULL, app TEXT NOT NULL, name TEXT NOT NULL, label TEXT NOT NULL,
  value TEXT NOT NULL, client_time TEXT NOT NULL);
INSERT INTO accounts VALUES ('0123456789abcdef0123456789abcdef', 'openid', 'fb-7', 'Ann',
  'H4sIAAAAsave', 12, 1700000000, 1700000100);
INSERT INTO identities VALUES ('id-7', 'hash-7', 'Ann', 1700000000);
INSERT INTO events (received_at, peer, app, name, label, value, client_time)
  VALUES (1700000000, '127.0.0.1', 'TavorixHop', 'start', '', '', 't');
)";

// Runs one or more statements on a connection of its own, apart from the storage under test.
// ASSERT leaves only this helper: the calling test goes on, though it is marked as failed.
void Sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // Copied before the free below, since SQLite owns the message; it is null when nothing went
    // wrong.
    const std::string why = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    // Checked only after closing, because a failed ASSERT returns at once and would leave the
    // database open.
    ASSERT_EQ(rc, SQLITE_OK) << why;
}

// Gives the first column of the first row as text. A failed statement, no row and NULL all give
// "(none)", so a comparison fails with a readable value instead of a crash.
std::string Scalar(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    std::string out = "(none)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // Must come before the close, which SQLite refuses while a statement is open. Finalizing null,
    // as after a failed prepare, does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST_F(ThreadedSchema, ADatabaseOfTheUnversionedSchemaIsMigratedWithoutLoss) {
    const fs::path file = tmp_.Path() / "old.db";
    Sql(file, kUnversionedSchema);
    {
        // Opening is what migrates. The block ends the store's life before the file is read
        // directly below.
        auto store = tavorix::gameserver::OpenSqliteStorage(file, 2);
        const auto account = store->Find("0123456789abcdef0123456789abcdef");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->userName, "Ann");
        EXPECT_EQ(account->perData, "H4sIAAAAsave");
        EXPECT_EQ(account->saveVersion, 12);
        // The same kind and key must lead to the migrated account; a new id would mean the player
        // had lost it.
        EXPECT_EQ(store->Login("openid", "fb-7", "Ann"), "0123456789abcdef0123456789abcdef");
        ASSERT_TRUE(store->IdentityByToken("hash-7"));
    }
    EXPECT_EQ(Scalar(file, "SELECT version FROM schema_version"), "4");
    // One row, so the version is replaced and not added to a history.
    EXPECT_EQ(Scalar(file, "SELECT COUNT(*) FROM schema_version"), "1");
    EXPECT_EQ(Scalar(file, "SELECT COUNT(*) FROM events"), "1");
    // The old schema has no such index, so finding it shows that the migration changed the tables
    // and did not just write a version number.
    EXPECT_EQ(Scalar(file, "SELECT name FROM sqlite_master WHERE name = 'events_received_at'"),
              "events_received_at");
    // Opened again, nothing is applied twice.
    tavorix::gameserver::OpenSqliteStorage(file, 1);
    EXPECT_EQ(Scalar(file, "SELECT COUNT(*) FROM schema_version"), "1");

    // A database a newer server has moved on is refused, and left as it was.
    Sql(file, "UPDATE schema_version SET version = 5");
    // Caught by hand instead of with EXPECT_THROW, because the message must name both versions.
    try {
        tavorix::gameserver::OpenSqliteStorage(file, 1);
        ADD_FAILURE() << "a newer schema was opened";
    } catch (const tavorix::gameserver::StorageError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 5, newer than this server's 4"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Scalar(file, "SELECT version FROM schema_version"), "5");
}

TEST_F(ThreadedSchema, ABackupTakenWhileServingRestoresTheSameAccounts) {
    const fs::path data = tmp_.Path() / "data";
    ServerProcess server(ServerBinary("tavorix-game-server"), {"--data-dir", data.string()},
                         tmp_.Path() / "a.log");
    ASSERT_GT(server.Port(), 0) << server.Log();
    const Reply login = Post(server.Port(), "/third", "openid=fb-backup&user_name=Bo");
    const std::string id = nlohmann::json::parse(login.body)["data"]["user"]["user_id"];
    // Its version of 5 is what the restored server has to report at the end.
    const std::string save = tavorix::gameserver::CompressSave(
        R"({"isUpdate":false,"version":5,"person":{},"themeList":[2],"songList":[]})");
    // Encoded because a character such as + or = has a meaning of its own in a form body and would
    // not arrive unchanged.
    ASSERT_EQ(Post(server.Port(), "/userupdate",
                   "user_id=" + id + "&per_data=" + tavorix::http::PercentEncode(save))
                  .status,
              200);

    const fs::path backup = tmp_.Path() / "backup" / "copy.db";
    fs::create_directories(backup.parent_path());
    // A second process on the same data folder while the first is still serving; the backup has to
    // work without stopping it.
    const ProcessResult b = RunProgram({ServerBinary("tavorix-game-server").string(), "--data-dir",
                                        data.string(), "--backup", backup.string()});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(server.Stop(), 0);
    // With the original gone, the second server can answer only from the copy.
    fs::remove_all(data);

    // Restored: the copy put where a server keeps its database.
    const fs::path restored = tmp_.Path() / "restored";
    fs::create_directories(restored);
    // The copy is given the name under which the server looks for its database in the data folder;
    // under another name it would not be found.
    fs::copy_file(backup, restored / "game-server.db");
    ServerProcess again(ServerBinary("tavorix-game-server"), {"--data-dir", restored.string()},
                        tmp_.Path() / "b.log");
    ASSERT_GT(again.Port(), 0) << again.Log();
    // The player asks for their own data, so both ids are the same.
    const Reply read = Get(again.Port(), "/user/msg?user_id=" + id + "&aim_user_id=" + id);
    const nlohmann::json j = nlohmann::json::parse(read.body);
    EXPECT_EQ(j["data"]["per_data"], save);
    EXPECT_EQ(j["data"]["version"], 5);
    // Logging in again must find the restored account by its openid and not create a second one.
    EXPECT_EQ(nlohmann::json::parse(Post(again.Port(), "/third", "openid=fb-backup&user_name=Bo")
                                        .body)["data"]["user"]["user_id"],
              id);

    // PostgreSQL is copied with pg_dump; the server says so rather than write anything.
    const ProcessResult pg = RunProgram({ServerBinary("tavorix-game-server").string(), "--db",
                                         "postgresql://nobody@127.0.0.1:1/x", "--backup",
                                         (tmp_.Path() / "pg.db").string()});
    EXPECT_NE(pg.exitCode, 0);
    // Checked besides the exit code, as a failing run could still have left a file behind.
    EXPECT_FALSE(fs::exists(tmp_.Path() / "pg.db"));
}

namespace {

// psql's answer to one statement, unaligned and without headers.
std::string Psql(const servers_test::PostgresProcess& pg, const std::string& sql) {
    // -X keeps a user's own psql settings out, and -q, -A and -t reduce the output to the bare
    // value, so that it can be compared as a string.
    const ProcessResult r = RunProgram({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v",
                                        "ON_ERROR_STOP=1", "-d", pg.Url(), "-c", sql});
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST(ThreadedSchemaPostgres, TheUnversionedSchemaIsMigratedOnceAndANewerOneRefused) {
    // Declared first and so destroyed last, after the stores that connect to it.
    servers_test::PostgresProcess pg;
    // A machine without PostgreSQL skips the test and shows the reason instead of failing.
    if (!pg.Running()) GTEST_SKIP() << pg.Error();
    // The tables as the server made them before it kept a version, with a player in them.
    Psql(pg, R"(
      CREATE TABLE accounts (user_id TEXT PRIMARY KEY, login_kind TEXT NOT NULL,
        login_key TEXT NOT NULL, user_name TEXT NOT NULL, per_data TEXT NOT NULL DEFAULT '',
        save_version BIGINT NOT NULL DEFAULT -1, created_at BIGINT NOT NULL,
        updated_at BIGINT NOT NULL, UNIQUE (login_kind, login_key));
      CREATE TABLE identities (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL, created_at BIGINT NOT NULL);
      CREATE TABLE events (id BIGSERIAL PRIMARY KEY, received_at BIGINT NOT NULL,
        peer TEXT NOT NULL, app TEXT NOT NULL, name TEXT NOT NULL, label TEXT NOT NULL,
        value TEXT NOT NULL, client_time TEXT NOT NULL);
      INSERT INTO accounts VALUES ('0123456789abcdef0123456789abcdef', 'openid', 'fb-7', 'Ann',
        'H4sIAAAAsave', 12, 1700000000, 1700000100);)");
    {
        auto store = tavorix::gameserver::OpenPostgresStorage(pg.Url(), 2);
        const auto account = store->Find("0123456789abcdef0123456789abcdef");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->perData, "H4sIAAAAsave");
        EXPECT_EQ(account->saveVersion, 12);
    }
    tavorix::gameserver::OpenPostgresStorage(pg.Url(), 1);
    // Joins the versions of all rows, so "4" proves both the number and that there is one row; a
    // second one would give "4,4".
    EXPECT_EQ(Psql(pg, "SELECT string_agg(version::text, ',') FROM schema_version"), "4");
    EXPECT_EQ(Psql(pg, "SELECT count(*) FROM pg_indexes WHERE indexname = 'events_received_at'"),
              "1");
    // Any version above 4 will do; here it is not the next one, so a gap must be refused as well.
    Psql(pg, "UPDATE schema_version SET version = 7");
    EXPECT_THROW(tavorix::gameserver::OpenPostgresStorage(pg.Url(), 1),
                 tavorix::gameserver::StorageError);
    // The refused opening must not have written its own version over the newer one.
    EXPECT_EQ(Psql(pg, "SELECT version FROM schema_version"), "7");
}
