/*
 * Builds small folder trees in a temporary directory, calls MoveOldLayout on them and checks where
 * every file ends up and what the returned result reports. The cases share kLayout, which names
 * what has to leave the data folder. A first case covers a full move with a clash, followed by
 * RepointPathKeys, which needs the result of that move. The others cover a move that fails and is
 * finished by a later call, and a setup where data, cache and state are one folder.
 */
#include "engine/folder_layout.h"

#include "engine/prefs.h"
#include "engine/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using testutil::TempDir;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so comparing with real content also proves
// that the file is there.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In order: folders and file endings that go to the cache folder, files that go to the state
// folder, and preference keys whose stored paths follow the move.
const engine::OldLayout kLayout{{"Level", "avatar"}, {".mp3"}, {"game.log"}, {"AvatarPath"}};

// The merge keeps both sides of a clash, moves the rest, and the marker makes it happen once.
TEST(FolderLayout, AClashKeepsBothFilesTheRestMovesAndItRunsOnce) {
    TempDir dir;
    const std::string data = dir / "data", cache = dir / "cache", state = dir / "state";
    dir.Write("data/Level/a.json", "old a");
    dir.Write("data/Level/b.json", "old b");
    dir.Write("data/avatar/me.png", "me");
    dir.Write("data/Song.mp3", "song");
    dir.Write("data/Song.mp3.txt", "not audio");
    dir.Write("data/game.log", "log");
    dir.Write("data/prefs.db", "stays");
    dir.Write("cache/Level/a.json", "new a");

    engine::Prefs::Close();
    engine::Prefs::DeleteAll();
    engine::Prefs::SetString("AvatarPath", data + "/avatar/me.png");
    auto r = engine::MoveOldLayout(data, cache, state, kLayout);
    EXPECT_TRUE(r.ran);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.kept, std::vector<std::string>{data + "/Level/a.json"});
    EXPECT_EQ(Read(dir / "data/Level/a.json"), "old a");
    EXPECT_EQ(Read(dir / "cache/Level/a.json"), "new a");
    EXPECT_EQ(Read(dir / "cache/Level/b.json"), "old b");
    EXPECT_EQ(Read(dir / "cache/avatar/me.png"), "me");
    // The emptied folder is removed, while data/Level stays because the clashing a.json is still
    // in it.
    EXPECT_FALSE(fs::exists(data + "/avatar"));
    EXPECT_EQ(Read(dir / "cache/Song.mp3"), "song");
    EXPECT_EQ(Read(dir / "data/Song.mp3.txt"), "not audio");
    EXPECT_EQ(Read(dir / "state/game.log"), "log");
    EXPECT_EQ(Read(dir / "data/prefs.db"), "stays");
    // Must get the result of the first call, before r is overwritten below.
    engine::RepointPathKeys(r, kLayout);
    EXPECT_EQ(engine::Prefs::GetString("AvatarPath"), cache + "/avatar/me.png");

    // Matches the .mp3 ending, so only the marker left by the first call keeps it in place.
    dir.Write("data/Late.mp3", "late");
    r = engine::MoveOldLayout(data, cache, state, kLayout);
    EXPECT_FALSE(r.ran);
    EXPECT_TRUE(fs::exists(data + "/Late.mp3"));
    engine::Prefs::DeleteAll();
}

// The cache path is a regular file here, so no folder can be made under it. The source file has to
// survive, and the missing marker is what lets the second call run again.
TEST(FolderLayout, AFailedMoveLeavesNoMarkerAndTheNextStartFinishesIt) {
    TempDir dir;
    const std::string data = dir / "data", state = dir / "state";
    dir.Write("data/Level/a.json", "a");
    dir.Write("blocked", "a file where the cache folder should be");
    auto r = engine::MoveOldLayout(data, dir / "blocked", state, kLayout);
    EXPECT_TRUE(r.ran);
    EXPECT_FALSE(r.done);
    EXPECT_FALSE(r.errors.empty());
    EXPECT_FALSE(fs::exists(data + "/" + engine::kLayoutMarker));
    EXPECT_EQ(Read(dir / "data/Level/a.json"), "a");

    r = engine::MoveOldLayout(data, dir / "cache", state, kLayout);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(Read(dir / "cache/Level/a.json"), "a");
}

TEST(FolderLayout, OneFolderForEverythingMovesNothing) {
    TempDir dir;
    dir.Write("one/Level/a.json", "a");
    auto r = engine::MoveOldLayout(dir / "one", dir / "one", dir / "one", kLayout);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(Read(dir / "one/Level/a.json"), "a");
}

}  // namespace
