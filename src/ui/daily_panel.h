#pragma once
// The once-a-day reward box (DAILY): the player takes 200 coins, or watches a rewarded video and
// takes 400. The box opens, a coin flies to the coin counter, a toast names the sum and the panel
// closes itself two seconds later. Whether the box is due is the player record's call
// (PlayerLocalData::CanShowDaily); the main view opens the panel when it is.
//
//   UIManager::Instance()->ShowPanel(UIType::DAILY, true);
//
// The box is paid once a day by its grant id (rules/ledger.h), whichever option pays and
// however late a video answers; a video that is skipped or never answered leaves both options
// usable (rules/rewarded_video.h).
//
// The box has no skeleton in this build: `boxAnim` names the animation it is playing ("box",
// "box2" looping, "box_open") and the box image acts it out with tweens.
#include <string>

#include "engine/ui/graphic.h"
#include "rules/rewarded_video.h"
#include "ui/ui_base.h"

namespace tavorix {

class DailyPanel : public UIBase {
public:
    static constexpr int baseCoin = 200;
    static constexpr int videoCoin = 400;
    static constexpr const char* videoPlacement = "video_get_coin_daily";

    engine::Ref<engine::GameObject> box;
    engine::Ref<engine::GameObject> coinIcon;
    engine::Ref<engine::GameObject> cancelText;
    engine::Ref<engine::GameObject> videoBtn;
    engine::Ref<engine::ui::Text> coinText;
    engine::Ref<engine::GameObject> coinObj;
    engine::Ref<engine::GameObject> flyCoin;
    bool collectReward = false;  // the box is opening: its reward has been paid
    RewardedVideo video;
    std::string boxAnim;

    void RefreshUI() override;
    void ObjVisible();
    void VideoBtnClic();
    void CancelClick();
    void Openbox(int coin);
    void CloseClick() override;
    // Back closes the box as its close button does, unless a reward is on its way (the box
    // closes itself then).
    bool BackClose() override {
        if (!collectReward) CloseClick();
        return true;
    }
    static int GetCoin() { return baseCoin; }

protected:
    void OnCreate() override;

private:
    void PlayBox(const std::string& anim);
    // Pays the day's box with `coin` coins once; false when it was paid already.
    static bool PayBox(int coin);
    void SetOptionsVisible(bool on);
};

}  // namespace tavorix
