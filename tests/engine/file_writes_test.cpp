#include "engine/file_writes.h"

#include "common/as_other_user.h"
#include "common/small_disk.h"
#include "engine/prefs.h"
#include "engine/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using engine::FileWrites;
using testutil::LogCapture;
using testutil::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileWritesTest : public ::testing::Test {
protected:
    void SetUp() override { FileWrites::Clear(); }
    void TearDown() override {
        FileWrites::Clear();
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
    }
    TempDir dir;
};

TEST_F(FileWritesTest, ADiskThatTakesNoWritesKeepsTheOldFileAndTheNewTextWaitsUntilItDoes) {
    const std::string mnt = dir / "disk";
    test_common::SmallDisk disk(mnt, 256 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string file = mnt + "/SavaData/data.json";
    struct Case {
        const char* what;
        std::function<void()> fault, mend;
        const char* why;
    };
    const Case cases[] = {
        {"full", [&] { disk.Fill(); }, [&] { disk.Unfill(); }, "the disk is full"},
        {"read-only", [&] { ASSERT_TRUE(disk.SetReadOnly(true)); },
         [&] { ASSERT_TRUE(disk.SetReadOnly(false)); }, "the disk is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored(3000, 's');
        ASSERT_EQ(FileWrites::Write(file, stored), "");
        c.fault();
        LogCapture log;
        // Larger than a page, so the full disk shows at the write and not only at the open.
        EXPECT_EQ(FileWrites::Write(file, std::string(20000, 'a')), c.why);
        EXPECT_EQ(FileWrites::Write(file, std::string(20000, 'b')), c.why);
        EXPECT_TRUE(log.AnyErrorContains(file));
        EXPECT_TRUE(log.AnyErrorContains(c.why));
        EXPECT_EQ(ReadFile(file), stored) << "the stored file is damaged";
        EXPECT_FALSE(fs::exists(file + ".writing"));
        EXPECT_EQ(FileWrites::Waiting(file), std::string(20000, 'b'));
        EXPECT_EQ(FileWrites::WaitingPaths(), std::vector<std::string>{file});
        EXPECT_EQ(FileWrites::Problem(), c.why);
        EXPECT_FALSE(FileWrites::RetryWritesNow());
        EXPECT_EQ(ReadFile(file), stored);

        c.mend();
        EXPECT_TRUE(FileWrites::RetryWritesNow());
        EXPECT_EQ(ReadFile(file), std::string(20000, 'b'));
        EXPECT_EQ(FileWrites::Waiting(file), std::nullopt);
        EXPECT_EQ(FileWrites::Problem(), "");
    }
}

TEST_F(FileWritesTest, PastTheCapTheOldestDroppableFileIsGivenUpAndTheOthersKept) {
    const std::string mnt = dir / "disk";
    // Room for the files kept once the disk takes writes again.
    test_common::SmallDisk disk(mnt, FileWrites::kMaxWaitingBytes + (1 << 20));
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    ASSERT_TRUE(disk.SetReadOnly(true));
    const std::string big(FileWrites::kMaxWaitingBytes / 3 + 1, 'r');
    const std::string save = mnt + "/save", r1 = mnt + "/r1", r2 = mnt + "/r2", r3 = mnt + "/r3";
    FileWrites::Write(save, "kept whatever waits beside it");
    FileWrites::Write(r1, big, true);
    FileWrites::Write(r2, big, true);
    EXPECT_EQ(FileWrites::WaitingPaths(), (std::vector<std::string>{save, r1, r2}));
    FileWrites::Write(r3, big, true);
    EXPECT_EQ(FileWrites::WaitingPaths(), (std::vector<std::string>{save, r2, r3}));
    ASSERT_TRUE(disk.SetReadOnly(false));
    EXPECT_TRUE(FileWrites::RetryWritesNow());
    EXPECT_EQ(ReadFile(save), "kept whatever waits beside it");
    EXPECT_FALSE(fs::exists(r1));
    EXPECT_EQ(ReadFile(r3), big);
}

// The tests run as root, who writes anywhere: the writes below are made as another user, in a
// data folder that user may read and not write, as a player's would be after a bad copy.
TEST_F(FileWritesTest, NoPermissionNamesTheFolderForTheFileAndForTheRecord) {
    const std::string data = dir / "data";
    fs::create_directories(data + "/SavaData");
    {
        engine::Prefs::Open(data + "/prefs.db");
        engine::Prefs::SetInt("PlayerCoin", 78);
        engine::Prefs::Close();
    }
    std::ofstream(data + "/SavaData/data.json") << "stored";
    for (const std::string& p : {dir.Path(), data, data + "/SavaData"}) ::chmod(p.c_str(), 0755);
    ::chmod((data + "/prefs.db").c_str(), 0644);
    ::chmod((data + "/SavaData/data.json").c_str(), 0644);

    // The save file: its folder is named; the old file stays.
    EXPECT_EQ(test_common::AsOtherUser([&] {
                  const std::string why = FileWrites::Write(data + "/SavaData/data.json", "new");
                  return why + "|" + FileWrites::Problem();
              }),
              "no permission to write in " + data + "/SavaData|no permission to write in " +
                  data + "/SavaData");
    EXPECT_EQ(ReadFile(data + "/SavaData/data.json"), "stored");
    // A folder that does not exist yet names the folder it should have been made in.
    EXPECT_EQ(test_common::AsOtherUser(
                  [&] { return engine::WriteWholeFile(data + "/Replays/run-000001.json", "r"); }),
              "no permission to write in " + data);
    // The record opens with what it holds and says why it cannot be written.
    EXPECT_EQ(test_common::AsOtherUser([&] {
                  engine::Prefs::Open(data + "/prefs.db");
                  return std::to_string(engine::Prefs::GetInt("PlayerCoin")) + "|" +
                         engine::Prefs::WriteProblem();
              }),
              "78|no permission to write in " + data);
    // A first start there: nothing stored, and the same reason.
    const std::string fresh = dir / "fresh";
    fs::create_directories(fresh);
    ::chmod(fresh.c_str(), 0755);
    EXPECT_EQ(test_common::AsOtherUser([&] {
                  engine::Prefs::Open(fresh + "/prefs.db");
                  engine::Prefs::SetInt("PlayerCoin", 3);
                  return std::to_string(engine::Prefs::GetInt("PlayerCoin")) + "|" +
                         engine::Prefs::WriteProblem();
              }),
              "3|no permission to write in " + fresh);
}

}  // namespace
