/*
 * Checks how resource names without extensions are turned into files below a root folder. The
 * fixture writes a small tree into a temporary folder and makes it the resource root; each case
 * then loads, finds or lists by name. A name that matches nothing gives an empty result, while a
 * malformed or escaping path is also logged as an error.
 */
#include "engine/resources.h"

#include "engine/paths.h"
#include "engine/test_support.h"

#include <gtest/gtest.h>

using engine::Resources;
using testutil::LogCapture;
using testutil::TempDir;

namespace {

// A resource root inside a temp folder, with a "secret" file just outside it that an escaping
// path would reach.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir / "root";
        dir.Write("secret.txt", "outside the root");
        dir.Write("root/GameData/PathWeight.txt", "weights");
        dir.Write("root/GameData/PathWeight.json", "{}");
        dir.Write("root/GameData/task.json", "[1]");
        dir.Write("root/GameData/names.xml", "<n/>");
        dir.Write("root/GameData/odd.dat", "odd");
        dir.Write("root/GameData/Sub/inner.txt", "inner");
        // The length is given because the data begins with a zero byte; built from the literal
        // alone, the string would be empty.
        dir.Write("root/Level/1001_normal.bytes", std::string("\x00\x01\xFF\x00", 4));
        dir.Write("root/Level/1001_normal.png", "png");
        dir.Write("root/Level/.hidden", "h");
        engine::SetResourceRoot(root);
    }
    void TearDown() override { engine::SetResourceRoot(""); }

    TempDir dir;
    std::string root;
};

// PathWeight exists as .txt and .json, so the result shows which wins. Only when no text extension
// fits is a file with any extension taken, as for odd.dat.
TEST_F(ResourcesTest, TextPrefersTheTextExtensionsInOrderThenAnyStem) {
    EXPECT_EQ(Resources::LoadText("GameData/PathWeight"), "weights");  // .txt before .json
    EXPECT_EQ(Resources::LoadText("GameData/task"), "[1]");
    EXPECT_EQ(Resources::LoadText("GameData/names"), "<n/>");
    EXPECT_EQ(Resources::LoadText("GameData/odd"), "odd");  // no text extension: any file
    EXPECT_EQ(Resources::LoadText("GameData/absent"), std::nullopt);
    EXPECT_EQ(Resources::LoadText("GameData/Sub"), std::nullopt);  // a folder is no resource
}

TEST_F(ResourcesTest, BytesAndFindFollowTheGivenExtensionOrder) {
    auto bytes = Resources::LoadBytes("Level/1001_normal", {".bytes", ".png"});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x00}));
    EXPECT_EQ(Resources::Find("Level/1001_normal", {"png", ".bytes"}),
              root + "/Level/1001_normal.png");  // with or without the dot
    EXPECT_EQ(Resources::Find("Level/1001_normal", {".mp3"}), std::nullopt);
    // With no extensions given nothing is found, although two files have this stem: bytes have no
    // fall-back as text does.
    EXPECT_EQ(Resources::LoadBytes("Level/1001_normal", {}), std::nullopt);
}

// The two PathWeight files give one entry, and the subfolder and hidden file give none. Sorting
// goes by character code, so capital P comes before the small letters.
TEST_F(ResourcesTest, ListGivesSortedStemsOfDirectFiles) {
    EXPECT_EQ(Resources::List("GameData"),
              (std::vector<std::string>{"GameData/PathWeight", "GameData/names", "GameData/odd",
                                        "GameData/task"}));
    EXPECT_EQ(Resources::List("Level/"), (std::vector<std::string>{"Level/1001_normal"}));
    EXPECT_TRUE(Resources::List("Nowhere").empty());
}

TEST_F(ResourcesTest, PathsThatLeaveTheRootAreRefusedAndLogged) {
    // Several of these would reach a real file if passed on: secret.txt exists beside the root,
    // and the double slash and leading dot both lead to task.json. The length of 14 keeps the zero
    // byte and what follows it in the last path.
    const std::string bad[] = {"../secret",       "GameData/../../secret",
                               "/etc/passwd",     "GameData//task",
                               "./GameData/task", "",
                               "GameData/..",     std::string("Game\0Data/task", 14)};
    for (const auto& path : bad) {
        LogCapture log;
        EXPECT_EQ(Resources::LoadText(path), std::nullopt) << path;
        EXPECT_EQ(Resources::Find(path, {".txt", ""}), std::nullopt) << path;
        EXPECT_EQ(Resources::LoadBytes(path, {".txt"}), std::nullopt) << path;
        // One error for each of the three calls, so a refusal is neither silent nor logged twice.
        EXPECT_EQ(log.Errors().size(), 3u) << path;
    }
    LogCapture log;
    EXPECT_TRUE(Resources::List("..").empty());
    EXPECT_TRUE(Resources::List("/etc").empty());
    EXPECT_EQ(log.Errors().size(), 2u);
}

}  // namespace
