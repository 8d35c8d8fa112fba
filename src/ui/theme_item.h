#pragma once
// One card of the theme screen: a scene (ids 2 to 7, the run's scene indexes) or a ball skin
// (ids 1001 to 1012; 1008 and up are the running figure). Each card has its own unlock rule
// (free, videos, coins, money, VIP, stars, notes), shows whether it is owned and chosen, and
// carries the buttons that unlock it there and then. Tapping the card previews it; its choose
// button picks it for the runs.
//
// The theme screen makes the cards from its layout ("panel": { "themes": [...], "balls": [...] },
// each from the template "UIPanel/Items/ThemeItem") and keeps them:
//   item->Init(panel, config);
//   item->RefreshUI();
//
// Owned, chosen, the videos watched and the stars videos added are the player record's
// ("PlayerThemeUnlock", "PlayerSelectTheme", "SetThemeVideoTimes", "PlayerThemeStarVideo" + id);
// the card's IsSelect and IsCheck are rebuilt from it each time the screen opens.
#include <string>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "rules/ledger.h"

namespace tavorix {

class ThemePanel;

class ThemeItem : public engine::Component {
public:
    enum class UnlockType { FREE = 0, VIDEO = 1, COIN = 2, MONEY = 3, VIP = 4, STAR = 5, NOTE = 6 };
    // "FREE", "VIDEO", ... as the layout names them; false for any other text.
    static bool ParseUnlockType(const std::string& text, UnlockType& out);

    // What the layout says of a card.
    struct Config {
        int id = 0;
        UnlockType unlockType = UnlockType::FREE;
        int unlockValue = 5;  // coins or notes to pay, videos to watch, stars to collect
        std::string title;
        std::string tip;
        bool isBall = false;
    };

    // The card's sprites: background (0 unlocked ball, 1 locked) and choose button (0 not
    // chosen, 1 chosen).
    static constexpr const char* bgSp[2] = {"row_bg_unlocked", "row_bg"};
    static constexpr const char* selectSp[2] = {"check_off", "check_on"};

    int id = 0;
    UnlockType unlockType = UnlockType::FREE;
    int unlockValue = 5;
    std::string title;
    std::string tip;
    bool isBall = false;

    bool IsSelect = false;  // chosen
    bool IsCheck = false;   // being previewed

    engine::Ref<engine::ui::Text> titleText, videoNumText, coinNumText, noteNumText, starValueText;
    engine::Ref<engine::ui::Image> bgImage, ballImage, lightImage, starProgress;
    engine::Ref<engine::GameObject> selectBtn, coinUnlcokBtn, videoUnlockBtn, noteUnlockBtn, starBg,
        lockObj;
    engine::Ref<engine::GameObject> root;  // the object carrying the ThemePanel

    // Takes the configuration and the widgets of the card's template and wires its buttons.
    void Init(ThemePanel* panel, const Config& config);

    void RefreshUI();
    void UnlockUI();
    // Owned (a VIP card also while the player is VIP).
    bool IsUnlock() const;
    // Chosen and owned.
    bool CanUse() const { return IsSelect && IsUnlock(); }
    // The card tapped: preview it.
    void BtnCheck();
    // The choose button.
    void Select();
    void UnSelect();
    void ShowLight(bool show);
    void Setbg(const engine::ui::SpritePtr& sprite);
    // 0 pay coins, 1 watch a video, 2 VIP, 3 pay notes.
    void UnlockBtnClick(int type);

    // The stars that count towards a star card: the player's and those videos added.
    int StarsHave() const;
    ThemePanel* Panel() const;
    // A card is a scene theme (2 to 7) or a ball (1001 up) to the ledger.
    OwnedItem Kind() const;
    static OwnedItem KindOf(int id) { return id >= 1001 ? OwnedItem::Ball : OwnedItem::Theme; }

private:
    // Pays the card's price in `c` and owns it, once.
    LedgerAnswer Buy(Currency c);
};

}  // namespace tavorix
