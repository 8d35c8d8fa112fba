#include "data/game_config.h"

#include <mutex>
#include <optional>

#include "data/aes_utils.h"
#include "engine/folder_layout.h"
#include "engine/paths.h"
#include "engine/settings.h"

namespace tavorix {
namespace {

struct PersistentPaths {
    std::string versionPatch;
    std::string avatarPatch;
    std::string songlistPatch;
    std::string songLevelPatch;
    std::string dailySongPatch;
    std::string picturesPatch;
    std::string cache;
};

std::mutex& PathsMutex() {
    static std::mutex m;
    return m;
}

// Empty until the first read and again after a reset; touch it only while holding PathsMutex().
std::optional<PersistentPaths>& PathsSlot() {
    static std::optional<PersistentPaths> slot;
    return slot;
}

// Copies out under the lock so a reset on another thread never leaves a dangling reference.
PersistentPaths Paths() {
    std::lock_guard lock(PathsMutex());
    auto& slot = PathsSlot();
    if (!slot) {
        // CacheDir() comes without a trailing separator; strip one anyway so a hand-set folder
        // like "/tmp/x/" (or the root itself) does not produce "//GameData".
        std::string persistent = engine::CacheDir();
        while (!persistent.empty() && persistent.back() == '/') persistent.pop_back();
        slot = PersistentPaths{
            persistent + "/GameData/version_v2.json",
            persistent + "/avatar/",
            persistent + "/GameData/SongList_v2.json",
            persistent + "/Level/",
            persistent + "/GameData/DailySongList.json",
            persistent + "/pictures/",
            persistent,
        };
    }
    return *slot;
}

}  // namespace

std::string GameConfig::aesKey() {
    return VintrelTools::AESUtils::ConfiguredKey();
}

std::string GameConfig::contentServerUrl() {
    std::string url = engine::Settings::GetString(kContentServerSetting);
    if (url.empty())
        throw engine::SettingsError(std::string("setting \"") + kContentServerSetting +
                                    "\" is empty");
    return url;
}

std::string GameConfig::ContentUrl(const std::string& path) {
    std::string base = contentServerUrl();
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    // contentServerUrl() has refused empty text, so back() is valid. Base "b/" with path "//x/y"
    // gives "b/x/y"; an empty path leaves just "b/".
    if (base.back() != '/') base += '/';
    return base + path.substr(start);
}

std::string GameConfig::versionURL() {
    return ContentUrl(versionPath);
}
std::string GameConfig::songlistURL() {
    return ContentUrl(songlistPath);
}
std::string GameConfig::dailySongURL() {
    return ContentUrl(dailySongPath);
}
std::string GameConfig::songLevelURL() {
    return ContentUrl(songLevelPath);
}
std::string GameConfig::avatarURL() {
    return ContentUrl(avatarPath);
}

std::string GameConfig::versionPatch() {
    return Paths().versionPatch;
}
std::string GameConfig::avatarPatch() {
    return Paths().avatarPatch;
}
std::string GameConfig::songlistPatch() {
    return Paths().songlistPatch;
}
std::string GameConfig::songLevelPatch() {
    return Paths().songLevelPatch;
}
std::string GameConfig::dailySongPatch() {
    return Paths().dailySongPatch;
}

std::string GameConfig::picturesPatch() {
    return Paths().picturesPatch;
}
std::string GameConfig::songAudioPatch(const std::string& songName) {
    return Paths().cache + "/" + songName + ".mp3";
}

const engine::OldLayout& GameConfig::OldDataLayout() {
    static const engine::OldLayout layout{
        {"GameData", "Level", "pictures", "avatar", "Promotion"},
        // Song audio sat at the top of the folder, finished or still downloading.
        {".mp3", ".mp3.temp"},
        {"tavorix.log", "tavorix.log.1", "tavorix.log.2", "tavorix.log.3", "tavorix.log.4"},
        {"VintrelTools_facebookAvatarPath"},
    };
    return layout;
}

// Copies already handed out keep the old folder.
void GameConfig::ResetPersistentPaths() {
    std::lock_guard lock(PathsMutex());
    PathsSlot().reset();
}

}  // namespace tavorix
