#include "engine/paths.h"

#include "engine/settings.h"
#include "engine/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using testutil::ScopedEnv;
using testutil::TempDir;
namespace fs = std::filesystem;

namespace {

class PathsDataDirTest : public ::testing::Test {
protected:
    void SetUp() override { engine::SetDataDir(""); }
    void TearDown() override { engine::SetDataDir(""); }
    TempDir dir;
};

TEST_F(PathsDataDirTest, XdgDataHomeThenHomeEachCreatedOnFirstUse) {
    ScopedEnv home("HOME", (dir / "home").c_str());
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg/").c_str());
        EXPECT_EQ(engine::DataDir(), dir / "xdg/tavorix");
        EXPECT_TRUE(fs::is_directory(dir / "xdg/tavorix"));
    }
    {
        // XDG rules: a relative value is ignored.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/place");
        EXPECT_EQ(engine::DataDir(), dir / "home/.local/share/tavorix");
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    fs::remove_all(dir / "home");
    EXPECT_EQ(engine::DataDir(), dir / "home/.local/share/tavorix");
    EXPECT_TRUE(fs::is_directory(dir / "home/.local/share/tavorix"));
}

TEST_F(PathsDataDirTest, SetDataDirWinsAndLosesItsTrailingSlash) {
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    engine::SetDataDir(dir / "a/b/c//");
    EXPECT_EQ(engine::DataDir(), dir / "a/b/c");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(fs::exists(dir / "xdg"));
}

TEST_F(PathsDataDirTest, AFolderThatCannotBeCreatedThrowsNamingIt) {
    dir.Write("plain-file", "x");
    std::string bad = dir / "plain-file/sub";
    engine::SetDataDir(bad);
    try {
        engine::DataDir();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
}

TEST(PathsResourceRoot, SetterThenSettingThenBuildTree) {
    TempDir dir;
    engine::Settings::ClearOverrides();
    engine::SetResourceRoot("");
    engine::Settings::Load(dir.Write("empty.json", R"({"resourceRoot": ""})"));
    EXPECT_EQ(engine::ResourceRoot(), TAVORIX_BUILD_DIR "/resources");

    engine::Settings::Load(dir.Write("set.json", R"({"resourceRoot": "/opt/res/"})"));
    EXPECT_EQ(engine::ResourceRoot(), "/opt/res");

    engine::SetResourceRoot("/from/command/line");
    EXPECT_EQ(engine::ResourceRoot(), "/from/command/line");
    engine::SetResourceRoot("");
    EXPECT_EQ(engine::ResourceRoot(), "/opt/res");

    // A config without the key falls back to the build tree.
    engine::Settings::Load(dir.Write("none.json", "{}"));
    EXPECT_EQ(engine::ResourceRoot(), TAVORIX_BUILD_DIR "/resources");
}

TEST(PathsIsSafeFileName, AcceptsPlainAndUtf8NamesRefusesEverythingThatCouldEscape) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"Song Name.mp3", true},
        {"1001_normal", true},
        {"a.b.c", true},
        {".hidden", true},
        {"\xE6\x9B\xB2 \xC3\xBC.mp3", true},  // UTF-8 bytes above 0x7F
        {std::string(100, 'x'), true},
        {std::string(101, 'x'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../up", false},
        {"a..b", false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {std::string("nul\0byte", 8), false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"\x1F", false},
        {"del\x7F", false},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::IsSafeFileName(c.name), c.safe) << c.name;
    EXPECT_TRUE(engine::IsSafeFileName("abcd", 4));
    EXPECT_FALSE(engine::IsSafeFileName("abcde", 4));
}

}  // namespace
