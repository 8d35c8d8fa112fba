#pragma once
// Fixed values the whole game reads: economy numbers, first-start defaults, content-server paths,
// shipped resource paths and the paths of downloaded copies in the data folder.
//
// Deployment values are not constants: the data-file key and the content server's base address
// come from the settings ("dataFileKey", "contentServerUrl"), so they are functions here. The
// persistent paths are built once from the data folder the first time one of them is read.
#include <array>
#include <string>

namespace engine {
struct OldLayout;
}

namespace tavorix {

struct GameConfig {
    // ---- Deployment settings -----------------------------------------------------------------
    static constexpr const char* kKeySetting = "dataFileKey";
    static constexpr const char* kContentServerSetting = "contentServerUrl";

    // Key text of the encrypted data files. Throws VintrelTools::CipherError unless the setting
    // is exactly 32 printable ASCII characters (the key derivation depends on that length), and
    // engine::SettingsError when it is missing.
    static std::string aesKey();
    // The content server's scheme and host (and optional base path), as configured. Throws
    // engine::SettingsError when the setting is missing or empty.
    static std::string contentServerUrl();

    // ---- Identity ----------------------------------------------------------------------------
    static constexpr const char* packName = "app.tavorix.hop";
    static constexpr const char* packName_ios = "app.tavorix.hop";
    // Marks the player's own row in generated leaderboards and battle rosters.
    static constexpr const char* myLocalId = "8888";

    // ---- Economy and defaults ----------------------------------------------------------------
    // A new player starts above the regeneration cap on purpose: regeneration stays idle until
    // energy falls to maxPower - 1.
    static constexpr int dePower = 11;
    static constexpr int maxPower = 5;
    static constexpr int addVideoCoin = 80;
    static constexpr int facebookCoin = 100;
    static constexpr int defaultCoin = 0;
    static constexpr int maxTheme = 6;  // theme ids 2..7
    static constexpr int deThemeID = 2;
    static constexpr int deThemeID2 = 6;
    static constexpr int trialThemeID = 5;
    static constexpr int maxBallTheme = 12;  // ball ids 1001..1012
    static constexpr int deBallThemeID = 1001;
    static constexpr int getEnergyTime = 180;  // seconds per energy point
    static constexpr float reviveTime = 5.0f;  // seconds
    static constexpr int reviveCoin = 120;
    static constexpr float deSensitivity = 0.0f;
    static constexpr float maxSensitivity = 1.0f;
    static constexpr int deVibration = 20;
    static constexpr int maxVibration = 100;
    static constexpr float deBgmVolume = 0.5f;
    static constexpr float deSoundsVolume = 0.5f;
    static constexpr int deRankNum = 100;
    static constexpr int unlockMatchNum = 30;

    // Themes that unlock by collected stars, in the order the game tests them, and the stars
    // each one needs (same index).
    static constexpr std::array<int, 2> themeStarID = {7, 4};
    static constexpr std::array<int, 2> themeStarValue = {18, 60};

    // ---- Content server: fixed paths under the base address ----------------------------------
    static constexpr const char* versionPath = "TavorixColor/conf/version_v2.json";
    static constexpr const char* songlistPath = "TavorixColor/conf/SongList_v2.json";
    static constexpr const char* dailySongPath = "TavorixColor/conf/DailySongList.json";
    static constexpr const char* songLevelPath = "TavorixColor/level/";
    static constexpr const char* avatarPath = "Tavorix/avatar/";

    // Full addresses: the base address joined with the path by exactly one "/". The folder
    // addresses end with "/" so a file name can be appended directly.
    static std::string versionURL();
    static std::string songlistURL();
    static std::string dailySongURL();
    static std::string songLevelURL();
    static std::string avatarURL();
    // The base address joined with any path under it (one "/" between them).
    static std::string ContentUrl(const std::string& path);

    // ---- Shipped resources (resource paths without extension) --------------------------------
    static constexpr const char* songlistLocalPatch = "GameData/SongList_v2";
    static constexpr const char* dailySongLocalPatch = "GameData/DailySongList";
    static constexpr const char* musicLocalPatch = "Musics/";
    static constexpr const char* songLevelLocalPatch = "Level/";

    // ---- Downloaded copies in the cache folder -------------------------------------------------
    // Everything here can be fetched again, so it lives in engine::CacheDir() (the data folder
    // itself with --data-dir). Built once on first read; a downloaded copy always wins over the
    // shipped resource of the same content.
    static std::string versionPatch();    // <cache>/GameData/version_v2.json
    static std::string avatarPatch();     // <cache>/avatar/
    static std::string songlistPatch();   // <cache>/GameData/SongList_v2.json
    static std::string songLevelPatch();  // <cache>/Level/
    static std::string dailySongPatch();  // <cache>/GameData/DailySongList.json
    static std::string picturesPatch();   // <cache>/pictures/ (song covers)
    // A downloaded song's audio: <cache>/NAME.mp3.
    static std::string songAudioPatch(const std::string& songName);

    // Forgets the persistent paths so the next read builds them again from the data folder.
    // Only for a data folder that changes after start-up (tests that use temporary folders).
    static void ResetPersistentPaths();

    // What of a data folder of the old one-folder layout moves to the cache and state folders
    // on the first start (see engine/folder_layout.h).
    static const engine::OldLayout& OldDataLayout();
};

}  // namespace tavorix
