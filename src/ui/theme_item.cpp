/*
 * Runs one card of the theme panel, either a scene theme or a ball: how its lock looks, how it is
 * unlocked and whether it is chosen. Init must come first, as it finds the widgets and wires the
 * clicks; RefreshUI then reads the stored choice and draws the lock. Ownership and choice live in
 * PlayerLocalData under the card's id, while IsSelect and IsCheck mirror the choice and the
 * highlight on the card. Unlocks by coins, notes, videos or for free pass through Ledger, and
 * Select then stores the choice. The panel is asked about the other cards, since a card knows only
 * itself.
 */
#include "ui/theme_item.h"

#include <algorithm>

#include "data/game_strings.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "engine/log.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/our_game_analysis.h"
#include "player/sound_player.h"
#include "ui/theme_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec4;
using engine::ui::Image;
using engine::ui::Text;

namespace {

void Show(const engine::Ref<GameObject>& g, bool on) {
    if (GameObject* go = g.Get()) go->SetActive(on);
}

void SetText(const engine::Ref<Text>& t, const std::string& s) {
    if (Text* text = t.Get()) text->SetText(s);
}

// Gives null both when the path is missing and when the object lacks the component; root itself
// must not be null.
template <class T>
T* Part(GameObject* root, const char* path) {
    GameObject* g = root->Find(path);
    return g ? g->GetComponent<T>() : nullptr;
}

void OnClick(GameObject* g, std::function<void()> fn) {
    auto* b = g ? g->GetComponent<engine::ui::Button>() : nullptr;
    if (!b) return;
    // Old listeners go first, so running Init again on the same card does not make one tap act
    // twice.
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener(std::move(fn));
}

}  // namespace

// Matches the exact upper-case names. On an unknown name it returns false and leaves out
// untouched, so the caller's value stands.
bool ThemeItem::ParseUnlockType(const std::string& text, UnlockType& out) {
    static const std::pair<const char*, UnlockType> names[] = {
        {"FREE", UnlockType::FREE},   {"VIDEO", UnlockType::VIDEO}, {"COIN", UnlockType::COIN},
        {"MONEY", UnlockType::MONEY}, {"VIP", UnlockType::VIP},     {"STAR", UnlockType::STAR},
        {"NOTE", UnlockType::NOTE}};
    for (const auto& [name, type] : names)
        if (text == name) {
            out = type;
            return true;
        }
    return false;
}

// Copies the config and binds the widgets, but draws nothing except the light being off; the title
// and lock appear with RefreshUI.
void ThemeItem::Init(ThemePanel* panel, const Config& c) {
    id = c.id;
    unlockType = c.unlockType;
    unlockValue = c.unlockValue;
    title = c.title;
    tip = c.tip;
    isBall = c.isBall;
    root = panel ? panel->gameObject() : nullptr;

    GameObject* go = gameObject();
    titleText = Part<Text>(go, "titleText");
    bgImage = Part<Image>(go, "bgImage");
    ballImage = Part<Image>(go, "ballImage");
    lightImage = Part<Image>(go, "lightImage");
    selectBtn = go->Find("selectBtn");
    coinUnlcokBtn = go->Find("coinUnlcokBtn");
    videoUnlockBtn = go->Find("videoUnlockBtn");
    noteUnlockBtn = go->Find("noteUnlockBtn");
    starBg = go->Find("starBg");
    starProgress = Part<Image>(go, "starBg/starProgress");
    starValueText = Part<Text>(go, "starBg/starValueText");
    lockObj = go->Find("lockObj");
    videoNumText = Part<Text>(go, "videoUnlockBtn/videoNumText");
    coinNumText = Part<Text>(go, "coinUnlcokBtn/coinNumText");
    noteNumText = Part<Text>(go, "noteUnlockBtn/noteNumText");

    // The click handlers share this Ref and do nothing once the card is gone.
    engine::Ref<ThemeItem> self(this);
    OnClick(go->Find("bgImage"), [self] {
        if (ThemeItem* t = self.Get()) t->BtnCheck();
    });
    OnClick(selectBtn.Get(), [self] {
        if (ThemeItem* t = self.Get()) t->Select();
    });
    OnClick(coinUnlcokBtn.Get(), [self] {
        // On a VIP card the coin button is the VIP button.
        if (ThemeItem* t = self.Get()) t->UnlockBtnClick(t->unlockType == UnlockType::VIP ? 2 : 0);
    });
    OnClick(videoUnlockBtn.Get(), [self] {
        if (ThemeItem* t = self.Get()) t->UnlockBtnClick(1);
    });
    OnClick(noteUnlockBtn.Get(), [self] {
        if (ThemeItem* t = self.Get()) t->UnlockBtnClick(3);
    });
    ShowLight(false);
}

// Looked up from the root object at each call instead of being kept as a pointer, so callers get
// null when the panel is gone and must test for it.
ThemePanel* ThemeItem::Panel() const {
    GameObject* r = root.Get();
    return r ? r->GetComponent<ThemePanel>() : nullptr;
}

bool ThemeItem::IsUnlock() const {
    if (PlayerLocalData::GetThemeUnlock(id)) return true;
    // VIP cards belong to VIP players; nothing is stored, so they go with the VIP.
    return unlockType == UnlockType::VIP && PlayerLocalData::IsVIP();
}

// Stars the player has plus the count stored for this theme alone, so two star cards can show
// different totals.
int ThemeItem::StarsHave() const {
    return PlayerLocalData::PlayerStar() + PlayerLocalData::GetThemeStarVideo(id);
}

// The choice is read back from storage here, so a change made elsewhere shows on the card after
// this call.
void ThemeItem::RefreshUI() {
    SetText(titleText, title);
    IsSelect = PlayerLocalData::GetSelectTheme(id);
    if (GameObject* b = selectBtn.Get())
        if (auto* img = b->GetComponent<Image>()) img->SetSprite(selectSp[IsSelect ? 1 : 0]);
    Show(selectBtn, IsUnlock());
    UnlockUI();
}

// Draws the lock state from scratch out of IsUnlock and unlockType, and can be called at any time
// after Init. It does not set the chosen sprite of selectBtn; RefreshUI, Select and UnSelect do
// that.
void ThemeItem::UnlockUI() {
    Image* bg = bgImage.Get();
    Image* pic = ballImage.Get();
    if (IsUnlock()) {
        if (bg) bg->SetColor(Vec4(1.0f));
        Show(coinUnlcokBtn, false);
        Show(videoUnlockBtn, false);
        Show(noteUnlockBtn, false);
        Show(selectBtn, true);
        Show(starBg, false);
        Show(lockObj, false);
        if (isBall) {
            if (bg) bg->SetSprite(bgSp[0]);
            if (pic) pic->SetColor(Vec4(1.0f));
        }
        // An owned card needs none of the price widgets below, whatever its unlock type.
        return;
    }
    if (isBall) {
        if (bg) bg->SetSprite(bgSp[1]);
        if (pic) pic->SetColor(Vec4(127.0f / 255.0f, 127.0f / 255.0f, 127.0f / 255.0f, 1.0f));
    }
    Show(lockObj, true);
    const bool free = unlockType == UnlockType::FREE;
    // A locked card is a shade darker, except a free one, which is there for the taking.
    if (bg) bg->SetColor(free ? Vec4(1.0f) : Vec4(0.78f, 0.78f, 0.78f, 1.0f));
    Show(coinUnlcokBtn, unlockType == UnlockType::COIN || unlockType == UnlockType::VIP);
    Show(videoUnlockBtn, unlockType == UnlockType::VIDEO);
    Show(noteUnlockBtn, unlockType == UnlockType::NOTE);
    Show(starBg, unlockType == UnlockType::STAR);
    // A free card shows selectBtn while still locked, because Select is what grants it.
    Show(selectBtn, free);
    switch (unlockType) {
        case UnlockType::VIDEO:
            // Videos watched over videos needed, such as 1/3.
            SetText(videoNumText, std::to_string(PlayerLocalData::GetThemeVideoTimes(id)) + "/" +
                                      std::to_string(unlockValue));
            break;
        case UnlockType::COIN:
            SetText(coinNumText, std::to_string(unlockValue));
            break;
        case UnlockType::VIP:
            SetText(coinNumText, "VIP");
            break;
        case UnlockType::NOTE:
            SetText(noteNumText, std::to_string(unlockValue));
            break;
        case UnlockType::STAR: {
            const int have = StarsHave();
            SetText(starValueText, std::to_string(have) + "/" + std::to_string(unlockValue));
            // The divisor is at least 1, so a price of zero cannot divide by zero. With 24 stars
            // of 30 the bar fills to 0.8; more than 30 is held at 1.0.
            if (Image* p = starProgress.Get())
                p->SetFillAmount(
                    std::clamp(float(have) / float(std::max(unlockValue, 1)), 0.0f, 1.0f));
            break;
        }
        default:
            break;
    }
}

void ThemeItem::ShowLight(bool show) {
    IsCheck = show;
    if (Image* l = lightImage.Get()) l->gameObject()->SetActive(show);
}

void ThemeItem::Setbg(const engine::ui::SpritePtr& sprite) {
    if (Image* bg = bgImage.Get()) bg->SetSprite(sprite);
}

// Highlights the card and previews it without choosing or unlocking it. A card already highlighted
// stops after the sound, so its scene is not dressed twice.
void ThemeItem::BtnCheck() {
    SoundPlayer::Play(MusicName::btn);
    if (IsCheck) return;
    ThemePanel* panel = Panel();
    // The other lights go out before this one comes on, which keeps one card highlighted in the
    // panel.
    if (panel) panel->HideOtherItemLight(id);
    ShowLight(true);
    UnlockUI();
    if (panel) panel->ShowUI(this);
    if (!isBall) {
        // The scene already behind the menu stays as it is (building it again would jump it
        // back to its start).
        const auto& looks = ThemePanel::looks;
        // Both hooks may be unset: without currentScene the scene is dressed each time, and
        // without dressScene just the Preview event goes out.
        if (looks.dressScene && !(looks.currentScene && looks.currentScene() == id))
            looks.dressScene(id);
        MainSceneBus::Instance().PostNotification(MainSceneEvent::Preview, this);
    }
}

// Chooses a card, and for a scene theme also takes the choice back. A locked card is refused
// unless it is free, so the unlocking paths must record ownership before they call this.
void ThemeItem::Select() {
    SoundPlayer::Play(MusicName::btn);
    ThemePanel* panel = Panel();
    if (!IsUnlock()) {
        // A free card is the player's for the asking.
        if (unlockType != UnlockType::FREE) {
            engine::LogErrorF("theme ", id, " is locked: it cannot be chosen");
            return;
        }
        Ledger::GrantItem(Ledger::UnlockId(Kind(), id), Kind(), id);
    }
    if (isBall) {
        // Tapping the one chosen ball again changes nothing, so nothing is written.
        if (IsSelect && panel && panel->SelectedCount(true) == 1) return;
        if (panel) panel->UnSelectOther(id);
        // One ball is always chosen: choosing never takes it away again.
        IsSelect = true;
    } else {
        // Themes toggle, and several can be chosen together. With two chosen, a tap on one drops
        // it; a tap on the one left is refused with a tip.
        if (IsSelect && panel && panel->SelectedCount(false) == 1) {
            UIManager::Instance()->ShowTip(GameStrings::chooseAtLeast, 1.5f);
            return;
        }
        IsSelect = !IsSelect;
    }
    if (GameObject* b = selectBtn.Get()) {
        b->SetActive(true);
        if (auto* img = b->GetComponent<Image>()) img->SetSprite(selectSp[IsSelect ? 1 : 0]);
    }
    PlayerLocalData::SetSelectTheme(id, IsSelect);
    if (panel) panel->RefreshSelectText();
}

// Clears the choice on the card and in storage without the at-least-one test that Select makes, so
// the caller has to see that another card stays chosen.
void ThemeItem::UnSelect() {
    IsSelect = false;
    if (GameObject* b = selectBtn.Get())
        if (auto* img = b->GetComponent<Image>()) img->SetSprite(selectSp[0]);
    PlayerLocalData::SetSelectTheme(id, false);
}

OwnedItem ThemeItem::Kind() const {
    return isBall ? OwnedItem::Ball : OwnedItem::Theme;
}

// The price is unlockValue, and the ledger id is built from kind and theme id, the same one the
// grants use. That lets the ledger recognise a second purchase of this item.
LedgerAnswer ThemeItem::Buy(Currency c) {
    return Ledger::BuyItem(c, unlockValue, Kind(), id, Ledger::UnlockId(Kind(), id));
}

// The type comes from the buttons wired in Init: 0 coins, 1 video, 2 VIP, 3 notes. Coin and note
// purchases that are paid go on to the shared refresh at the end; the other paths return earlier.
void ThemeItem::UnlockBtnClick(int type) {
    UIManager* ui = UIManager::Instance();
    ThemePanel* panel = Panel();
    switch (type) {
        case 0: {
            const LedgerAnswer paid = Buy(Currency::Coin);
            if (paid == LedgerAnswer::NotEnough) {
                ui->ShowPanel(UIType::COINSHOP, true);
                ui->ShowTip(GameStrings::lackofCoin, 1.5f);
                return;
            }
            if (paid != LedgerAnswer::Paid) return;  // bought already: charged once
            SoundPlayer::Play(MusicName::pay);
            VintrelTools::OurGameAnalysis::Event("coin_get_theme", std::to_string(id));
            // The purchase is recorded by now, so BtnCheck draws the card as owned and Select
            // accepts it.
            BtnCheck();
            Select();
            break;
        }
        case 1: {
            SoundPlayer::Play(MusicName::btn);
            engine::Ref<ThemeItem> self(this);
            // Copied by value, since the callback may run when the card and its fields no longer
            // exist.
            const int themeId = id, need = unlockValue;
            ThemePanel::RequestVideo(
                [self, themeId, need] {
                    TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                    // The video counts even if the card is gone by now.
                    const int watched = PlayerLocalData::GetThemeVideoTimes(themeId) + 1;
                    PlayerLocalData::SetThemeVideoTimes(themeId, watched);
                    ThemeItem* t = self.Get();
                    // Without the card, the kind is worked out from the id so that the ledger id
                    // still matches.
                    const OwnedItem kind = t ? t->Kind() : KindOf(themeId);
                    // With 3 videos needed and 2 stored, this one makes 3 and grants the theme. A
                    // later video finds it unlocked and skips the grant, and the sound and choice
                    // depend on the ledger answering Paid.
                    if (watched >= need && !PlayerLocalData::GetThemeUnlock(themeId) &&
                        Ledger::GrantItem(Ledger::UnlockId(kind, themeId), kind, themeId) ==
                            LedgerAnswer::Paid) {
                        SoundPlayer::Play(MusicName::pay);
                        if (t) {
                            t->BtnCheck();
                            t->Select();
                        } else {
                            PlayerLocalData::SetSelectTheme(themeId, true);
                        }
                    }
                    // Runs for a video that did not finish the count too, moving the text from 1/3
                    // to 2/3, say.
                    if (t) t->UnlockUI();
                },
                "video_get_theme", "theme" + std::to_string(id));
            return;
        }
        case 2:
            // A player without VIP is sent to the VIP panel and the card stays as it is. For a
            // VIP, IsUnlock already holds, so Select needs no grant.
            if (!PlayerLocalData::IsVIP()) {
                ui->ShowPanel(UIType::VIP, true);
                return;
            }
            Select();
            UnlockUI();
            return;
        case 3: {
            const LedgerAnswer paid = Buy(Currency::Note);
            if (paid == LedgerAnswer::NotEnough) {
                ui->ShowTip(GameStrings::lackofNote, 1.5f);
                return;
            }
            if (paid != LedgerAnswer::Paid) return;  // bought already: charged once
            SoundPlayer::Play(MusicName::pay);
            VintrelTools::OurGameAnalysis::Event("note_get_theme", std::to_string(id));
            Select();
            break;
        }
        default:
            return;
    }
    // Redraws the card after a paid unlock, then the panel's balance. ShowUI is given the panel's
    // current card, which need not be this one: a note purchase does not highlight the card it
    // buys.
    UnlockUI();
    if (panel) {
        panel->RefreshCoin();
        if (ThemeItem* cur = panel->curItem.Get()) panel->ShowUI(cur);
    }
}

}  // namespace tavorix
