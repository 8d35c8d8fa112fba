/*
 * Tests the process-wide Prefs store, which answers from values in memory and writes changes
 * through to an SQLite file while one is open. Results are checked from two sides: through the
 * getters, and in the file, which is read by reopening it, through a second connection or by a
 * child process. Batches hold changes back from the file until the outermost one commits, and a
 * memory scope puts a temporary store in place of the current one. When the disk refuses writes,
 * the values stay in memory until a retry succeeds.
 */
#include "engine/prefs.h"

#include "common/small_disk.h"
#include "engine/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <sqlite3.h>

using engine::Prefs;
using testutil::LogCapture;
using testutil::TempDir;
namespace fs = std::filesystem;

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// Helper mode of SecondProcessSeesEverySetAtOnce: the test re-runs this binary with the
// database path in the environment; before any test starts it prints what it finds there,
// writes one value back and exits.
int ChildMain(const char* db) {
    // The parent collects only stdout; log lines on stderr would land among its own test output.
    engine::SetLogToStderr(false);
    Prefs::Open(db);
    std::printf("open=%d\n", Prefs::IsOpen() ? 1 : 0);
    // The fallbacks differ from what the parent stores, so a value that did not reach the file
    // shows up in the output.
    std::printf("int=%d\n", Prefs::GetInt("coins", -1));
    // Hexadecimal output shows the float exactly, without decimal rounding: 0.75 is 1.5 times 2 to
    // the power -1 and prints as 0x1.8p-1.
    std::printf("float=%a\n", double(Prefs::GetFloat("volume", -1.0f)));
    std::printf("string=%s\n", Prefs::GetString("name", "<none>").c_str());
    // Prints whether the key still exists, so 0 means that the delete reached the file.
    std::printf("deleted=%d\n", Prefs::HasKey("gone") ? 1 : 0);
    Prefs::SetInt("child.wrote", 7);
    Prefs::Close();
    // The caller ends the process with _Exit, which does not flush stdio; output buffered for the
    // pipe would be lost.
    std::fflush(stdout);
    return 0;
}

// The initialiser runs before main, so with the variable set the process never reaches the test
// runner. Without it the constant is just false.
[[maybe_unused]] const bool kChildMode = [] {
    if (const char* db = std::getenv("TAVORIX_PREFS_CHILD_DB")) std::_Exit(ChildMain(db));
    return false;
}();

// Runs the helper mode in a fresh process (fork + exec) and returns its output.
std::string RunChild(const std::string& db) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("TAVORIX_PREFS_CHILD_DB=" + db);
    // The pointers refer into the strings of env, so they are collected only once env is complete;
    // a later push_back could move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char arg0[] = "prefs-child";
    char* argv[] = {arg0, nullptr};

    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    // The argument and environment arrays were built before the fork, so the child makes only
    // system calls until the exec.
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // This Linux link names the running binary, whatever path or working directory it was
        // started with.
        execve("/proc/self/exe", argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent has to give up its write end, or the read loop would never see the end of the
    // pipe and would hang.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    // A failure is added to the text, so the caller's comparison fails and shows the raw wait
    // status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "exit status " + std::to_string(status);
    return out;
}

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PrefsTest : public ::testing::Test {
protected:
    // The order matters: DeleteAll on an open store would also empty the file, while Close alone
    // leaves the values in memory for the next test to find.
    void TearDown() override {
        Prefs::Close();
        Prefs::DeleteAll();
    }
    TempDir dir;
    // Initialised from dir, so it has to be declared after it.
    std::string db = dir / "prefs.db";
};

TEST_F(PrefsTest, ValuesSurviveReopening) {
    Prefs::Open(db);
    ASSERT_TRUE(Prefs::IsOpen());
    EXPECT_EQ(Prefs::Path(), db);
    Prefs::SetInt("max", INT_MAX);
    Prefs::SetInt("min", INT_MIN);
    // 0.1f has no exact binary form, and the check after reopening uses plain equality, so the
    // stored value must come back without rounding.
    Prefs::SetFloat("volume", 0.1f);
    Prefs::SetString("name", "Pl\xC3\xA4yer \xE6\x9B\xB2");
    // The explicit lengths keep the embedded NUL bytes; key and value must both survive whole
    // instead of ending at the NUL.
    Prefs::SetString(std::string("nul\0key", 7), std::string("a\0b", 3));
    Prefs::SetString("empty", "");
    Prefs::SetInt("overwritten", 1);
    Prefs::SetInt("overwritten", 2);
    Prefs::Close();
    EXPECT_TRUE(fs::exists(db));

    Prefs::Open(db);
    EXPECT_EQ(Prefs::GetInt("max"), INT_MAX);
    EXPECT_EQ(Prefs::GetInt("min"), INT_MIN);
    EXPECT_EQ(Prefs::GetFloat("volume"), 0.1f);
    EXPECT_EQ(Prefs::GetString("name"), "Pl\xC3\xA4yer \xE6\x9B\xB2");
    EXPECT_EQ(Prefs::GetString(std::string("nul\0key", 7)), std::string("a\0b", 3));
    EXPECT_TRUE(Prefs::HasKey("empty"));
    // A stored empty string is a value of its own and must not be taken for a missing key, which
    // would give the default.
    EXPECT_EQ(Prefs::GetString("empty", "default"), "");
    EXPECT_EQ(Prefs::GetInt("overwritten"), 2);
    EXPECT_EQ(Prefs::GetInt("absent", 9), 9);
    EXPECT_FALSE(Prefs::HasKey("absent"));
}

TEST_F(PrefsTest, AMemoryScopeIsAFreshStoreAndGivesTheFileBackUntouched) {
    Prefs::Open(db);
    Prefs::SetInt("coins", 40);
    Prefs::SetString("name", "player");
    {
        Prefs::MemoryScope scope;
        EXPECT_FALSE(Prefs::IsOpen());
        EXPECT_FALSE(Prefs::HasKey("coins")) << "a fresh store, not the player's";
        Prefs::SetInt("coins", 999);
        // Inside the scope even this must leave the file alone; coins is expected to be 40 again
        // afterwards.
        Prefs::DeleteAll();
        Prefs::SetInt("replayOnly", 1);
        {
            // Batches work in the scope too: with no file behind them, Commit still reports
            // success.
            Prefs::Batch batch;
            Prefs::SetString("name", "scratch");
            EXPECT_TRUE(batch.Commit());
        }
        EXPECT_EQ(Prefs::GetString("name"), "scratch");
        // Scopes do not nest; the second constructor throws and the first scope stays in force.
        EXPECT_THROW(Prefs::MemoryScope second, std::logic_error);
    }
    // The store it found is back, file and values, and writes on to the file.
    EXPECT_EQ(Prefs::Path(), db);
    EXPECT_EQ(Prefs::GetInt("coins"), 40);
    EXPECT_EQ(Prefs::GetString("name"), "player");
    EXPECT_FALSE(Prefs::HasKey("replayOnly"));
    // Closing and reopening below shows that this set went to the file and not just to memory.
    Prefs::SetInt("after", 2);
    Prefs::Close();
    Prefs::Open(db);
    EXPECT_EQ(Prefs::GetInt("coins"), 40);
    EXPECT_EQ(Prefs::GetString("name"), "player");
    EXPECT_FALSE(Prefs::HasKey("replayOnly"));
    EXPECT_EQ(Prefs::GetInt("after"), 2);

    // Inside a batch a scope would split the batch over two stores.
    Prefs::Batch batch;
    EXPECT_THROW(Prefs::MemoryScope inside, std::logic_error);
    // Ends the batch in the normal way; leaving it uncommitted would count as a rollback.
    batch.Commit();
}

// The same rules whether the store is in memory or on disk.
TEST_F(PrefsTest, GettersAnswerOnlyForTheirOwnType) {
    // Memory comes first, while no file is open; the second pass opens one and must give the same
    // answers.
    for (bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "on disk" : "in memory");
        if (onDisk) Prefs::Open(db);
        Prefs::DeleteAll();
        Prefs::SetFloat("f", 2.5f);
        Prefs::SetInt("i", 3);
        // The text looks like a number, yet GetInt below gives its default of -1: values are not
        // converted between types.
        Prefs::SetString("s", "7");
        EXPECT_EQ(Prefs::GetInt("f", -1), -1);
        EXPECT_EQ(Prefs::GetString("f", "d"), "d");
        EXPECT_EQ(Prefs::GetFloat("i", -1.0f), -1.0f);
        EXPECT_EQ(Prefs::GetString("i", "d"), "d");
        EXPECT_EQ(Prefs::GetInt("s", -1), -1);
        EXPECT_EQ(Prefs::GetFloat("s", -1.0f), -1.0f);
        EXPECT_TRUE(Prefs::HasKey("f") && Prefs::HasKey("i") && Prefs::HasKey("s"));
        // A set of another type takes the key over.
        Prefs::SetInt("f", 4);
        EXPECT_EQ(Prefs::GetInt("f"), 4);
        EXPECT_EQ(Prefs::GetFloat("f", -1.0f), -1.0f);
        Prefs::Close();
    }
}

TEST_F(PrefsTest, DeletesAreWrittenThrough) {
    Prefs::Open(db);
    Prefs::SetInt("a", 1);
    Prefs::SetInt("b", 2);
    Prefs::SetInt("c", 3);
    Prefs::DeleteKey("a");
    // Deleting an unknown key is allowed and changes nothing.
    Prefs::DeleteKey("never-set");
    Prefs::Close();
    // Opening replaces the values in memory, so the checks that follow see what the file holds.
    Prefs::Open(db);
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_EQ(Prefs::GetInt("b"), 2);
    Prefs::DeleteAll();
    Prefs::Close();
    Prefs::Open(db);
    EXPECT_FALSE(Prefs::HasKey("b"));
    EXPECT_FALSE(Prefs::HasKey("c"));
}

TEST_F(PrefsTest, MemoryBeforeOpenAndAfterClose) {
    Prefs::SetInt("early", 5);
    EXPECT_FALSE(Prefs::IsOpen());
    EXPECT_EQ(Prefs::Path(), "");
    EXPECT_EQ(Prefs::GetInt("early"), 5);

    Prefs::Open(db);
    EXPECT_FALSE(Prefs::HasKey("early"));  // the database alone counts once open
    Prefs::SetInt("kept", 1);
    Prefs::Close();
    EXPECT_FALSE(Prefs::IsOpen());
    EXPECT_EQ(Prefs::GetInt("kept"), 1);  // still answered from memory
    Prefs::SetInt("kept", 2);             // not written to the closed file

    Prefs::Open(db);
    // The 2 set after Close is gone, because opening loads the file's value over it.
    EXPECT_EQ(Prefs::GetInt("kept"), 1);
}

TEST_F(PrefsTest, SecondProcessSeesEverySetAtOnce) {
    Prefs::Open(db);
    Prefs::SetInt("coins", 1234);
    Prefs::SetFloat("volume", 0.75f);
    Prefs::SetString("name", "runner");
    Prefs::SetInt("gone", 1);
    Prefs::DeleteKey("gone");
    // No Close(): the parent keeps its connection, as the running game would.
    std::string out = RunChild(db);
    EXPECT_EQ(out, "open=1\nint=1234\nfloat=0x1.8p-1\nstring=runner\ndeleted=0\n");
    // The child's own set reached the file: seen here once the store is read again.
    EXPECT_FALSE(Prefs::HasKey("child.wrote"));
    Prefs::Close();
    Prefs::Open(db);
    EXPECT_EQ(Prefs::GetInt("child.wrote"), 7);
    EXPECT_EQ(Prefs::GetInt("coins"), 1234);
}

// Bytes that no SQLite page would hold: a fixed pseudo-random pattern.
std::string Garbage(size_t n) {
    std::string out(n, '\0');
    uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        // Shifting by 23 and cutting to a char keeps bits 23 to 30, which vary far more than the
        // lowest bits.
        c = char(x >> 23);
    }
    return out;
}

TEST_F(PrefsTest, DamagedDatabaseIsSetAsideAndReplaced) {
    struct Case {
        const char* name;
        // Counts the leading bytes left intact; the garbage overwrites what follows them.
        size_t keepBytes;  // of a real database; 0 = not a database at all
        std::string garbage;
    };
    // An SQLite file starts with a 100-byte header, and pages are 4096 bytes by default. Keeping
    // 100 bytes therefore spoils the rest of the first page, and keeping 4096 spoils the three
    // pages after it.
    const Case cases[] = {
        {"text file", 0, "this is not a database\nreally not\n"},
        {"random bytes", 0, Garbage(8192)},
        {"schema page overwritten", 100, Garbage(4096 - 100)},
        {"table pages overwritten", 4096, Garbage(3 * 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        std::string path = caseDir / "prefs.db";
        std::string damaged = c.garbage;
        if (c.keepBytes > 0) {
            Prefs::Open(path);
            // Enough rows to take the file past the 4096 + 12288 = 16384 bytes that the last case
            // needs, which the assertion below confirms.
            for (int i = 0; i < 1000; ++i) Prefs::SetString("key" + std::to_string(i), "value");
            Prefs::Close();
            std::string real = ReadFile(path);
            ASSERT_GT(real.size(), c.keepBytes + c.garbage.size());
            // The garbage is laid over the original bytes without shifting them, so the file keeps
            // its length. In the last case the real content resumes at offset 16384.
            damaged = real.substr(0, c.keepBytes) + c.garbage +
                      real.substr(c.keepBytes + c.garbage.size());
        }
        caseDir.Write("prefs.db", damaged);
        // Close leaves the keys in memory; with them gone, key1 could only come from the damaged
        // file.
        Prefs::DeleteAll();

        LogCapture log;
        Prefs::Open(path);
        EXPECT_TRUE(Prefs::IsOpen());
        EXPECT_TRUE(log.AnyErrorContains(path)) << (log.Errors().empty() ? "" : log.Errors()[0]);
        EXPECT_EQ(Prefs::GetString("key1", "default"), "default");

        // The file is set aside under its own name plus ".damaged-" and a varying ending, so it is
        // looked up by prefix. Exactly one copy may exist.
        std::vector<std::string> aside;
        for (const auto& e : fs::directory_iterator(caseDir.Path()))
            if (e.path().filename().string().rfind("prefs.db.damaged-", 0) == 0)
                aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadFile(aside[0]), damaged);  // kept as it was, for a look

        // The replacement has to be a working database, so a value is written and read back
        // through a reopen.
        Prefs::SetInt("fresh", 1);
        Prefs::Close();
        Prefs::Open(path);
        EXPECT_EQ(Prefs::GetInt("fresh"), 1);
        // Closes the store before caseDir goes out of scope at the end of this pass.
        Prefs::Close();
    }
}

TEST_F(PrefsTest, UnopenableFileLeavesTheStoreInMemory) {
    LogCapture log;
    // Missing parent folders are not created, which the last check of this test confirms.
    std::string bad = dir / "no/such/folder/prefs.db";
    Prefs::Open(bad);
    EXPECT_FALSE(Prefs::IsOpen());
    EXPECT_TRUE(log.AnyErrorContains(bad));
    Prefs::SetInt("still", 3);
    EXPECT_EQ(Prefs::GetInt("still"), 3);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace

// ---- Batches -----------------------------------------------------------------------------------

// What another process would read from the file right now (a second connection, not our map).
static std::map<std::string, std::string> FileRows(const std::string& db) {
    std::map<std::string, std::string> rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        sqlite3_close(h);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT key, CAST(value AS TEXT) FROM prefs", -1, &st, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    // The statement goes first because sqlite3_close refuses a connection that still has one. When
    // prepare failed, st is null and finalizing it does nothing.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
}

TEST_F(PrefsTest, BatchReachesTheFileOnlyAtItsCommit) {
    Prefs::Open(db);
    Prefs::SetInt("before", 1);
    {
        Prefs::Batch batch;
        Prefs::SetInt("a", 1);
        Prefs::SetString("b", "two");
        Prefs::DeleteKey("before");
        // The game sees its own values at once; the file does not, yet.
        EXPECT_EQ(Prefs::GetString("b"), "two");
        // The second connection still sees the state from before the batch: the deleted key is
        // there and the two new ones are not.
        EXPECT_EQ(FileRows(db), (std::map<std::string, std::string>{{"before", "1"}}));
        EXPECT_TRUE(batch.Commit());
    }
    EXPECT_EQ(FileRows(db), (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));
}

TEST_F(PrefsTest, AbandonedBatchRollsBackTheFileAndTheValues) {
    Prefs::Open(db);
    Prefs::SetInt("kept", 5);
    // The second pass starts from what the first one rolled back to, so a leftover from it would
    // fail here as well.
    for (bool inner : {false, true}) {
        SCOPED_TRACE(inner ? "abandoned inside an outer batch" : "abandoned alone");
        // Declared outside the batch's block so that it also catches what is logged when the batch
        // ends.
        LogCapture log;
        {
            Prefs::Batch outer;
            Prefs::SetInt("kept", 6);
            Prefs::SetInt("new", 1);
            // Alone, outer simply leaves its block without a commit. In the other case the
            // abandoned inner batch dooms the whole: outer does call Commit, but gets false and
            // everything is rolled back.
            if (inner) {
                {
                    Prefs::Batch part;
                    Prefs::DeleteAll();
                }  // ends without Commit()
                EXPECT_FALSE(outer.Commit());
            }
        }
        EXPECT_EQ(Prefs::GetInt("kept"), 5);
        EXPECT_FALSE(Prefs::HasKey("new"));
        EXPECT_EQ(FileRows(db), (std::map<std::string, std::string>{{"kept", "5"}}));
        EXPECT_TRUE(log.AnyErrorContains("rolled back"));
    }
    // The store still writes through afterwards.
    Prefs::SetInt("after", 2);
    EXPECT_EQ(FileRows(db).count("after"), 1u);
}

TEST_F(PrefsTest, NestedBatchCommitsWithTheOutermost) {
    Prefs::Open(db);
    Prefs::Batch outer;
    {
        Prefs::Batch inner;
        Prefs::SetInt("x", 1);
        // True here means only that the inner part agrees; the file stays empty until outer
        // commits.
        EXPECT_TRUE(inner.Commit());
    }
    EXPECT_TRUE(FileRows(db).empty());
    EXPECT_TRUE(outer.Commit());
    EXPECT_EQ(FileRows(db).count("x"), 1u);
}

TEST_F(PrefsTest, BatchWithoutADatabaseKeepsItsValuesInMemory) {
    Prefs::Batch batch;
    Prefs::SetInt("m", 3);
    // With no file to write, the commit succeeds and leaves the values in place.
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(Prefs::GetInt("m"), 3);
}

TEST_F(PrefsTest, WriteObserverSeesEveryStatementThatReachesTheFile) {
    Prefs::Open(db);
    int writes = 0;
    // The count shows that a batch costs two statements beyond its own changes: 1 for the single
    // set, then BEGIN, two changes and COMMIT make 5.
    Prefs::SetWriteObserver([&] { ++writes; });
    Prefs::SetInt("a", 1);  // 1
    {
        Prefs::Batch batch;     // BEGIN: 2
        Prefs::SetInt("b", 1);  // 3
        Prefs::DeleteKey("a");  // 4
        batch.Commit();         // COMMIT: 5
    }
    // The observer refers to a local variable and would outlive it, since the store is shared by
    // the whole process.
    Prefs::SetWriteObserver({});
    EXPECT_EQ(writes, 5);
}

// ---- A disk that takes no writes ---------------------------------------------------------------

namespace {

TEST_F(PrefsTest, AFullDiskKeepsEveryValueAndWritesThemWhenSpaceReturns) {
    const std::string mnt = dir / "disk";
    // A separate disk of 512 KiB can be filled on purpose. Where it cannot be mounted, the test is
    // skipped and gives the reason.
    test_common::SmallDisk disk(mnt, 512 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string file = mnt + "/prefs.db";
    Prefs::Open(file);
    Prefs::SetInt("PlayerCoin", 78);
    Prefs::SetInt("PlayerStar", 6);
    Prefs::Close();

    LogCapture log;
    // Opened while there is still room, so that the failure strikes the later writes and not the
    // opening.
    Prefs::Open(file);
    disk.Fill();
    // A run's worth of progress, with more than a page of text so the file has to grow.
    Prefs::SetInt("PlayerCoin", 90);
    // 20,000 characters take about five pages of 4096 bytes.
    Prefs::SetString("notes", std::string(20000, 'n'));
    {
        Prefs::Batch batch;
        Prefs::SetInt("PlayerStar", 7);
        // The unsaved text is deleted again during the outage, so it must not turn up in the file
        // after the retry.
        Prefs::DeleteKey("notes");
        batch.Commit();
    }
    EXPECT_EQ(Prefs::WriteProblem(), "the disk is full");
    EXPECT_TRUE(log.AnyErrorContains("the disk is full"));
    EXPECT_EQ(Prefs::GetInt("PlayerCoin"), 90);
    EXPECT_EQ(Prefs::GetInt("PlayerStar"), 7);
    EXPECT_FALSE(Prefs::HasKey("notes"));
    // The file still holds what it held: nothing of it was lost or half written.
    EXPECT_EQ(FileRows(file),
              (std::map<std::string, std::string>{{"PlayerCoin", "78"}, {"PlayerStar", "6"}}));
    EXPECT_FALSE(Prefs::RetryWritesNow());

    disk.Unfill();
    // The retry brings the file up to the values in memory: 90 and 7, with no row for notes.
    EXPECT_TRUE(Prefs::RetryWritesNow());
    EXPECT_EQ(Prefs::WriteProblem(), "");
    EXPECT_EQ(FileRows(file),
              (std::map<std::string, std::string>{{"PlayerCoin", "90"}, {"PlayerStar", "7"}}));
    // Sets after that go straight through again.
    Prefs::SetInt("PlayerCoin", 95);
    EXPECT_EQ(FileRows(file)["PlayerCoin"], "95");
}

// A first start: no file yet, and the disk takes none. The game plays on the values in memory,
// says why they are not saved, and the file is made with all of them once the disk takes writes.
TEST_F(PrefsTest, AFirstStartOnADiskThatTakesNoWritesMakesTheFileOnceItDoes) {
    const std::string mnt = dir / "disk";
    test_common::SmallDisk disk(mnt, 512 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string file = mnt + "/prefs.db";
    // Set before the first Open, so no file can be created.
    ASSERT_TRUE(disk.SetReadOnly(true));
    Prefs::Open(file);
    // The store is not open, yet it remembers the file: the retry below creates and opens it
    // without another call to Open.
    EXPECT_FALSE(Prefs::IsOpen());
    EXPECT_EQ(Prefs::WriteProblem(), "the disk is read-only");
    Prefs::SetInt("PlayerCoin", 11);
    {
        Prefs::Batch batch;
        Prefs::SetInt("PlayerStar", 1);
        Prefs::SetString("gone", "x");
        Prefs::DeleteKey("gone");
        // Without a database this batch is settled in memory and succeeds, although nothing can be
        // saved yet.
        EXPECT_TRUE(batch.Commit());
    }
    EXPECT_FALSE(Prefs::RetryWritesNow());
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(disk.SetReadOnly(false));
    // Writes the current values in one go; the key called gone was set and deleted before any file
    // existed and leaves no row.
    EXPECT_TRUE(Prefs::RetryWritesNow());
    EXPECT_EQ(Prefs::WriteProblem(), "");
    EXPECT_TRUE(Prefs::IsOpen());
    EXPECT_EQ(FileRows(file),
              (std::map<std::string, std::string>{{"PlayerCoin", "11"}, {"PlayerStar", "1"}}));
    Prefs::SetInt("PlayerCoin", 12);
    EXPECT_EQ(FileRows(file)["PlayerCoin"], "12");
}

TEST_F(PrefsTest, AReadOnlyDiskOpensTheStoredValuesAndWritesOnceItTakesWritesAgain) {
    const std::string mnt = dir / "disk";
    test_common::SmallDisk disk(mnt, 512 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string file = mnt + "/prefs.db";
    Prefs::Open(file);
    Prefs::SetInt("PlayerCoin", 78);
    Prefs::SetString("PlayerUserId", "abc");
    Prefs::Close();
    // The store was closed first, so the next Open meets a disk that is already read-only.
    ASSERT_TRUE(disk.SetReadOnly(true));

    LogCapture log;
    Prefs::Open(file);
    // An existing file can still be read, so the store counts as open here, unlike on a first
    // start with no file.
    EXPECT_TRUE(Prefs::IsOpen());
    // What the player has, not an empty record.
    EXPECT_EQ(Prefs::GetInt("PlayerCoin"), 78);
    EXPECT_EQ(Prefs::GetString("PlayerUserId"), "abc");
    EXPECT_EQ(Prefs::WriteProblem(), "the disk is read-only");
    Prefs::SetInt("PlayerCoin", 80);
    EXPECT_EQ(Prefs::GetInt("PlayerCoin"), 80);
    EXPECT_FALSE(Prefs::RetryWritesNow());

    ASSERT_TRUE(disk.SetReadOnly(false));
    // Saves the 80 that was set while the disk refused it.
    EXPECT_TRUE(Prefs::RetryWritesNow());
    EXPECT_EQ(Prefs::WriteProblem(), "");
    Prefs::SetInt("PlayerStar", 3);
    // Reopening shows that the retried value, the later set and the untouched user id are all in
    // the file.
    Prefs::Close();
    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetInt("PlayerCoin"), 80);
    EXPECT_EQ(Prefs::GetInt("PlayerStar"), 3);
    EXPECT_EQ(Prefs::GetString("PlayerUserId"), "abc");
}

}  // namespace
