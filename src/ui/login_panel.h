#pragma once
// The title screen (LoginPanel) of "LoginScene", the scene between the start scene and the
// game: it readies the player record, fetches the save from the game server, loads "GameScene"
// in the background and lets the player in with the start button, after an optional social
// sign-in (100 coins the first time, and the save of that account). The terms screen
// (protocol_panel.h) lies over it until the player has accepted the terms.
//
//   tavorix::RegisterLoginScene(tavorix::kGameSceneName);   // the scene the start button opens
//   engine::SceneManager::LoadScene(tavorix::kLoginSceneName);
//
// Start: every download job is cancelled, the game scene comes in, and the panel manager's
// DOWNLOAD panel covers the switch; then the main view opens (and the menu scenery is set up),
// except on the very first run, which goes straight into the first level of the first song.
// The screen is not one of the manager's panels: it lives on a canvas of its own in its scene,
// under the manager's panels (the loading screen and the toasts cover it).
//
// Widgets (layout "UIPanel/LoginPanel", paths in its "panel" block): startBtn, facebookBtn,
// appleBtn, facebookCoinText, titleSkeleton (the title's figure, which gets the clips
// "animation" and "animation2"). Buttons call StartBtnClick, FacebookTouch and AppleLoginBtn.
#include <functional>
#include <memory>
#include <string>

#include "data/song_data.h"
#include "engine/core/scene.h"
#include "engine/render/animator.h"
#include "engine/ui/graphic.h"
#include "ui/ui_base.h"

namespace tavorix {

inline constexpr const char* kLoginSceneName = "LoginScene";

class LoginPanel : public UIBase {
public:
    static constexpr const char* kLayout = "UIPanel/LoginPanel";
    static constexpr const char* loginFailedTip = "Login failed!";
    static constexpr float buttonDrop = 60.0f;     // the gap the hidden platform button leaves
    static constexpr float titleClipDelay = 0.5f;  // s before the title's figure moves

    std::string nextScene;  // "GameScene"
    std::shared_ptr<engine::AsyncOperation> asyScene;
    engine::Ref<engine::GameObject> startBtn, facebookBtn, appleBtn;
    engine::Ref<engine::ui::Text> facebookCoinText;
    engine::Ref<engine::SkeletonAnimation> titleSkeleton;

    // The first level of the first song of the "normal" list, where a first run begins; null
    // when the list is empty.
    static SongDataPtr FirstRunSong();

    void StartBtnClick();
    void FacebookTouch();
    void AppleLoginBtn();

    void Start() override;
    // The start button was pressed (the game scene is on its way).
    bool started() const { return started_; }

protected:
    void OnCreate() override;

private:
    bool started_ = false;
};

// Social sign-in as the title and settings screens offer it: on success 100 coins, the "Got
// 100 coins." toast and a fetch of that account's save; on failure the "Login failed!" toast.
// done (may be empty) hears the outcome after that.
void SocialSignInWithReward(std::function<void(bool)> done);

// Registers "LoginScene": the panel manager with its canvas (kept for the next scene), a canvas
// of the scene's own with the title screen and, over it, the terms screen.
void RegisterLoginScene(const std::string& nextScene);

}  // namespace tavorix
