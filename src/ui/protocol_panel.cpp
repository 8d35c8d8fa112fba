/*
 * Wires the buttons of the terms screen and decides at creation whether it shows at all. Accepting
 * stores a flag and hides the screen, while declining quits the app. Both document buttons go
 * through one lookup that yields an empty address on failure, so a bad setting costs the player
 * nothing but a button that opens no page.
 */
#include "ui/protocol_panel.h"

#include "data/music_name.h"
#include "engine/app/app.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "player/player_local_data.h"
#include "services/platform_tool.h"
#include "player/sound_player.h"

namespace tavorix {

void ProtocolPanel::OnCreate() {
    BindAction("AcceptTouch", [this] { AcceptTouch(); });
    BindAction("CloseClick", [this] { CloseClick(); });
    BindAction("TermsTouch", [this] { TermsTouch(); });
    BindAction("PolicyTouch", [this] { PolicyTouch(); });
    // Shown only until the terms are accepted, and then never again.
    gameObject()->SetActive(!PlayerLocalData::IsAcceptProctol());
}

void ProtocolPanel::AcceptTouch() {
    SoundPlayer::Play(MusicName::btn);
    // OnCreate reads this flag, so storing it is what keeps the screen hidden from then on; hiding
    // alone would not.
    PlayerLocalData::SetAcceptProctol(1);
    OnHide(true);
}

void ProtocolPanel::CloseClick() {
    // Without the terms the game does not go on; the screen comes back at the next launch.
    engine::LogInfo("terms declined: the game quits");
    engine::App::Quit();
}

std::string ProtocolPanel::DocumentUrl(const char* setting) {
    std::string url;
    // A SettingsError ends here instead of leaving the button handler; url stays empty, so the
    // check below logs as well.
    try {
        if (engine::Settings::IsLoaded()) url = engine::Settings::GetString(setting, "");
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("terms screen: ", e.what());
    }
    if (url.empty()) engine::LogErrorF("terms screen: no address configured (", setting, ")");
    return url;
}

void ProtocolPanel::TermsTouch() {
    SoundPlayer::Play(MusicName::btn);
    if (const std::string url = DocumentUrl(termsSetting); !url.empty())
        VintrelTools::PlatformTool::OpenURL(url);
}

void ProtocolPanel::PolicyTouch() {
    SoundPlayer::Play(MusicName::btn);
    if (const std::string url = DocumentUrl(policySetting); !url.empty())
        VintrelTools::PlatformTool::OpenURL(url);
}

}  // namespace tavorix
