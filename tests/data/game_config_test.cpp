/*
 * Checks how GameConfig builds local file paths and content addresses and how it hands out the
 * data file key. Local paths are built from the data folder on first use and then kept, while
 * addresses and key follow the settings in force at each call. The fixture gives each test its own
 * folder and afterwards undoes the overrides, the data folder and the kept paths, since these are
 * process-wide. A test that changes the data folder must therefore call ResetPersistentPaths()
 * before it reads a path.
 */
#include "data/game_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/aes_utils.h"
#include "engine/paths.h"
#include "engine/settings.h"

using tavorix::GameConfig;

namespace {

std::string MakeTempDir() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/tavorix-config-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class GameConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = engine::DataDir();
        dir = MakeTempDir();
    }
    void TearDown() override {
        engine::Settings::ClearOverrides();
        engine::SetDataDir(saved);
        // Comes after the data folder is restored, so that the next path is built from the
        // restored folder.
        GameConfig::ResetPersistentPaths();
        // With an error code, remove_all reports a failed cleanup without throwing out of
        // TearDown().
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static void SetUrl(const std::string& url) {
        // The value is parsed as JSON, hence the added quotes.
        engine::Settings::Override(GameConfig::kContentServerSetting, "\"" + url + "\"");
    }
    std::string saved, dir;
};

}  // namespace

TEST_F(GameConfigTest, PersistentPathsJoinTheDataFolderOnceWithOneSlash) {
    // A hand-set folder with a trailing separator must not produce "//".
    engine::SetDataDir(dir + "/");
    GameConfig::ResetPersistentPaths();
    EXPECT_EQ(GameConfig::versionPatch(), dir + "/GameData/version_v2.json");
    EXPECT_EQ(GameConfig::songlistPatch(), dir + "/GameData/SongList_v2.json");
    EXPECT_EQ(GameConfig::dailySongPatch(), dir + "/GameData/DailySongList.json");
    // Folders end with "/" so a file name appends directly.
    EXPECT_EQ(GameConfig::songLevelPatch() + "level_1", dir + "/Level/level_1");
    EXPECT_EQ(GameConfig::avatarPatch(), dir + "/avatar/");

    // Built once: a later change of the data folder is not seen until the paths are reset.
    const std::string other = MakeTempDir();
    engine::SetDataDir(other);
    EXPECT_EQ(GameConfig::versionPatch(), dir + "/GameData/version_v2.json");
    GameConfig::ResetPersistentPaths();
    EXPECT_EQ(GameConfig::songLevelPatch(), other + "/Level/");
    std::filesystem::remove_all(other);
}

TEST_F(GameConfigTest, ContentAddressesJoinTheBaseUrlWithExactlyOneSlash) {
    struct Case {
        const char* base;
        const char* root;  // what every address starts with
    } cases[] = {
        {"http://127.0.0.1:8765/", "http://127.0.0.1:8765/"},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765/"},
        {"https://cdn.example/files/", "https://cdn.example/files/"},
        {"https://cdn.example/files", "https://cdn.example/files/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        SetUrl(c.base);
        const std::string root = c.root;
        EXPECT_EQ(GameConfig::versionURL(), root + "TavorixColor/conf/version_v2.json");
        EXPECT_EQ(GameConfig::songlistURL(), root + "TavorixColor/conf/SongList_v2.json");
        EXPECT_EQ(GameConfig::dailySongURL(), root + "TavorixColor/conf/DailySongList.json");
        EXPECT_EQ(GameConfig::songLevelURL(), root + "TavorixColor/level/");
        EXPECT_EQ(GameConfig::avatarURL(), root + "Tavorix/avatar/");
        // A leading slash on the name is absorbed as well, so base and name still meet in one
        // slash.
        EXPECT_EQ(GameConfig::ContentUrl("/song_1.mp3"), root + "song_1.mp3");
    }
    // Without a base there is no usable address, so the call throws and does not return a bare
    // relative path.
    SetUrl("");
    EXPECT_THROW(GameConfig::versionURL(), engine::SettingsError);
}

TEST_F(GameConfigTest, DataFileKeyComesFromTheSettingsAndMustBe32Characters) {
    // Ten digits and the 22 letters from a to v make 32 characters.
    const std::string key = "0123456789abcdefghijklmnopqrstuv";
    engine::Settings::Override(GameConfig::kKeySetting, "\"" + key + "\"");
    EXPECT_EQ(GameConfig::aesKey(), key);
    engine::Settings::Override(GameConfig::kKeySetting, "\"too short\"");
    EXPECT_THROW(GameConfig::aesKey(), VintrelTools::CipherError);

    // The shipped configuration carries both deployment values in usable form.
    engine::Settings::ClearOverrides();
    engine::Settings::Load(engine::Settings::DefaultPath());
    EXPECT_EQ(GameConfig::aesKey().size(), 32u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that accepts both http and https.
    EXPECT_EQ(GameConfig::versionURL().rfind("http", 0), 0u);
}
