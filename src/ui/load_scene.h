#pragma once
// The start scene ("StartScene"): while the menu-and-game scene loads in the background behind
// the DOWNLOAD panel (the loading screen), LoadScene fetches the version file, tells the player
// when a newer app is required, and refreshes the downloaded song list and daily song list whose
// MD5 no longer matches. The loaded scene is let in once its load reached 0.9, the version step
// is over (or 3 s passed) and more than 2.5 s went by; the start never waits on the network.
//
//   tavorix::RegisterStartScene("GameScene");     // the scene to go on to
//   engine::SceneManager::LoadScene(tavorix::kStartSceneName);
//
// A refreshed list is downloaded beside the old one and replaces it only when it is whole and
// matches the version file's MD5, so a failed refresh leaves the list the player had.
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/scene.h"

namespace tavorix {

inline constexpr const char* kStartSceneName = "StartScene";

struct VersionData {
    std::string version;
    std::string md5;
    std::string dailysongmd5;
    bool isNeedUpdate = false;
};

class LoadScene : public engine::Component {
public:
    static constexpr float enterAfter = 2.5f;   // s: never sooner
    static constexpr float versionWait = 3.0f;  // s: the version step gives up waiting
    static constexpr const char* updateTip = "Please update your app version!";
    static constexpr const char* networkTip = "Please check your network!";
    // Attempts a refreshed list may fail its checksum in one start before it is left.
    static constexpr int kListChecksumTries = 3;

    std::string nextScene;
    std::shared_ptr<engine::AsyncOperation> asyScene;
    VersionData versionData;
    bool isDownFinish = false;
    float waitTime = 0.0f;

    // Fills versionData from the version file's text; false (and versionData left as it was
    // for a text that is no JSON object) when the text is no object or lacks a key.
    static bool ParseVersion(const std::string& text, VersionData& out, std::string& error);
    // The app's own version text.
    static std::string AppVersion();

    void CheckUpdate();
    bool CanEnterGame() const;

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    engine::Routine GetRequestVersion();
    void RefreshList(const char* name, const std::string& url, const std::string& path,
                     const std::string& md5);
};

// Registers "StartScene": the panel manager with its canvas (kept for the next scene) and the
// "LoadScene" object with nextScene set.
void RegisterStartScene(const std::string& nextScene);

}  // namespace tavorix
