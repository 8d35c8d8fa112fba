/*
 * Checks which folder each path getter answers with, in what order the sources win, and which
 * strings pass as file names. The folder tests point HOME and the XDG variables into a temporary
 * directory, call a getter, then compare the returned path and look on disk for the folder that
 * the call made. SetDataDir and SetResourceRoot keep process-wide overrides, so tests clear them
 * with an empty string. The resource test is one sequence whose steps build on the settings loaded
 * before.
 */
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

// TearDown runs after a failed assertion too, so an override set in one test cannot redirect the
// folders of the next.
class PathsDataDirTest : public ::testing::Test {
protected:
    void SetUp() override { engine::SetDataDir(""); }
    void TearDown() override { engine::SetDataDir(""); }
    TempDir dir;
};

TEST_F(PathsDataDirTest, XdgDataHomeThenHomeEachCreatedOnFirstUse) {
    ScopedEnv home("HOME", (dir / "home").c_str());
    {
        // The base already ends in a slash, and the answer must still be xdg/tavorix.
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
    // Takes away what the fallback above created, so the directory check below proves that this
    // call makes the folder again.
    fs::remove_all(dir / "home");
    EXPECT_EQ(engine::DataDir(), dir / "home/.local/share/tavorix");
    EXPECT_TRUE(fs::is_directory(dir / "home/.local/share/tavorix"));
}

TEST_F(PathsDataDirTest, EachFolderFollowsItsOwnXdgVariableAndDataDirTakesThemAll) {
    ScopedEnv home("HOME", (dir / "home").c_str());
    struct Case {
        const char* variable;
        const char* homeDefault;
        std::string (*folder)();
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "home/.config/tavorix", engine::ConfigDir},
        {"XDG_DATA_HOME", "home/.local/share/tavorix", engine::DataDir},
        {"XDG_CACHE_HOME", "home/.cache/tavorix", engine::CacheDir},
        {"XDG_STATE_HOME", "home/.local/state/tavorix", engine::StateDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            const std::string base = dir / (std::string("xdg/") + c.variable);
            ScopedEnv xdg(c.variable, base.c_str());
            EXPECT_EQ(c.folder(), base + "/tavorix");
        }
        ScopedEnv xdg(c.variable, nullptr);
        EXPECT_EQ(c.folder(), dir / c.homeDefault);
        EXPECT_TRUE(fs::is_directory(dir / c.homeDefault));
        // The override is used as it stands, with no tavorix folder added, and replaces the answer
        // of all four getters.
        engine::SetDataDir(dir / "one");
        EXPECT_EQ(c.folder(), dir / "one");
        // Cleared inside the loop because the next case expects its own XDG folder first and would
        // otherwise get the override.
        engine::SetDataDir("");
    }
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
    // A regular file stands where a parent folder is needed, so creation fails even for root,
    // which permission bits would not stop.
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
    // An empty setting counts as no setting, so the build tree answers.
    engine::Settings::Load(dir.Write("empty.json", R"({"resourceRoot": ""})"));
    EXPECT_EQ(engine::ResourceRoot(), std::string(TAVORIX_BUILD_DIR) + "/resources");

    engine::Settings::Load(dir.Write("set.json", R"({"resourceRoot": "/opt/res/"})"));
    EXPECT_EQ(engine::ResourceRoot(), "/opt/res");

    engine::SetResourceRoot("/from/command/line");
    EXPECT_EQ(engine::ResourceRoot(), "/from/command/line");
    // Clearing the setter uncovers the setting that is still loaded.
    engine::SetResourceRoot("");
    EXPECT_EQ(engine::ResourceRoot(), "/opt/res");

    // A config without the key falls back to the build tree.
    engine::Settings::Load(dir.Write("none.json", "{}"));
    EXPECT_EQ(engine::ResourceRoot(), std::string(TAVORIX_BUILD_DIR) + "/resources");
}

TEST(PathsIsSafeFileName, RefusesOnlyWhatCouldEscapeOrNotFitAndSaysWhy) {
    struct Case {
        std::string name;
        const char* problem;  // a word of the reason, or nullptr when the name is safe
    };
    // Length is counted in bytes: 255 pass, 256 do not. The NUL row passes its length of 8 because
    // a string built from the bare literal would stop at "nul", which is a safe name.
    const Case cases[] = {
        {"Song Name.mp3", nullptr},
        {"1001_normal", nullptr},
        {"a.b.c", nullptr},
        {".hidden", nullptr},
        {"Wait...", nullptr},  // dots inside a name cannot leave the folder
        {"Oh.. Yeah", nullptr},
        {"a..b", nullptr},
        {"...", nullptr},
        {"\xE6\x9B\xB2 \xC3\xBC.mp3", nullptr},  // UTF-8 bytes above 0x7F
        {std::string(255, 'x'), nullptr},
        {std::string(256, 'x'), "256 bytes"},
        {"", "empty"},
        {".", "folder"},
        {"..", "folder"},
        {"../up", "separator"},
        {"a/b", "separator"},
        {"/abs", "separator"},
        {"a\\b", "separator"},
        {std::string("nul\0byte", 8), "NUL"},
        {"tab\there", "control"},
        {"line\nbreak", "control"},
        {"\x1F", "control"},
        {"del\x7F", "control"},
    };
    for (const auto& c : cases) {
        const std::string problem = engine::FileNameProblem(c.name);
        EXPECT_EQ(engine::IsSafeFileName(c.name), c.problem == nullptr) << c.name;
        if (c.problem) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    // The limit counts the suffix the caller adds.
    EXPECT_TRUE(engine::IsSafeFileName(std::string(251, 'x'), ".mp3"));
    EXPECT_FALSE(engine::IsSafeFileName(std::string(252, 'x'), ".mp3"));
    EXPECT_NE(engine::FileNameProblem(std::string(252, 'x'), ".mp3").find("\".mp3\""),
              std::string::npos);
}

}  // namespace
