/*
 * Runs the end of a battle: it takes the player's result, lets the scores of the opponents still
 * alive climb until the match is decided, then ranks everyone, pays the place and counts down to a
 * rematch. RefreshUI starts a showing by clearing the state and pointing userList at
 * BattleManager's own records, so scores, ranks and flags set here change those records. Update
 * then works in two phases divided by isSettlement, score ticks before and the againTime countdown
 * after, with GameSettlement as the step between. The static rules take a list and touch no
 * widgets; the other methods bind them to the screen.
 */
#include "ui/battle_end_panel.h"

#include <algorithm>
#include <cstdio>

#include "data/game_config.h"
#include "data/note_data.h"
#include "data/task_manager.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/tween/tween.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/interstitial_pacing.h"
#include "ui/menu_links.h"
#include "ui/ui_manager.h"

namespace tavorix {

namespace {

const engine::Vec4 kPlayerScoreColour{211.0f / 255.0f, 94.0f / 255.0f, 39.0f / 255.0f, 1.0f};
const engine::Vec4 kOpponentScoreColour{254.0f / 255.0f, 234.0f / 255.0f, 2.0f / 255.0f, 1.0f};

std::string ThousandsSeparated(int value) {
    // Widened before negating, because the lowest int has no positive counterpart in an int. The
    // sign is put back at the end.
    std::string digits = std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: in 12500 that is at i = 2,
        // giving 12,500.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string WholeSeconds(float seconds) {
    char buf[32];
    // Rounds to the nearest second: 9.6 gives "10", 9.4 gives "9".
    std::snprintf(buf, sizeof buf, "%.0f", double(seconds));
    return buf;
}

// Finds a required part of a row and throws when the object or its component is missing, so a
// wrong layout fails at creation and not later at a null pointer.
template <class T>
T* Part(engine::GameObject* root, const char* path) {
    engine::GameObject* g = root ? root->Find(path) : nullptr;
    T* c = g ? g->GetComponent<T>() : nullptr;
    if (!c) throw std::runtime_error(std::string("BattleEndPanel: a row lacks ") + path);
    return c;
}

}  // namespace

// ---- Rules -------------------------------------------------------------------------------------

bool BattleEndPanel::IsPlayer(const BattleUserData& r) {
    return r.id == GameConfig::myLocalId;
}

// A living player ends the match at once, whatever the opponents do. With the player dead, it ends
// only when no opponent is alive. An empty list counts as ended.
bool BattleEndPanel::IsGameEnd(const std::vector<BattleUserData*>& list) {
    for (const BattleUserData* r : list)
        if (r && IsPlayer(*r) && !r->isDeath) return true;
    for (const BattleUserData* r : list)
        if (r && !IsPlayer(*r) && !r->isDeath) return false;
    return true;
}

void BattleEndPanel::AutoAddScore(std::vector<BattleUserData*>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        BattleUserData* r = list[i];
        if (!r || IsPlayer(*r) || r->isDeath) continue;
        // Dividing the bounds by ten and multiplying the draw back keeps each gain a multiple of
        // ten: a draw of 7 adds 70.
        r->score += 10 * engine::Random::Range(ScoreConfig::Cool.normal / 10,
                                               ScoreConfig::Perfect.normal / 10);
        // Below the threshold an opponent cannot drop out; above it, each tick is a new draw with
        // a chance of finishPercent in 100.
        if (r->score > finishAbove) r->isDeath = engine::Random::Range(0, 100) < finishPercent;
        // An opponent that died in this tick draws for a rematch straight away; AutoAgain passes
        // over those still alive.
        AutoAgain(list, int(i));
    }
}

void BattleEndPanel::AutoAgain(std::vector<BattleUserData*>& list, int idx) {
    if (idx < 0 || size_t(idx) >= list.size() || !list[size_t(idx)]) return;
    BattleUserData& r = *list[size_t(idx)];
    // A yes is kept: only a dead opponent that has not agreed yet is drawn for.
    if (IsPlayer(r) || !r.isDeath || r.isAgain) return;
    r.isAgain = engine::Random::Range(0, 100) < againPercent;
}

void BattleEndPanel::SortUsers(std::vector<BattleUserData*>& list) {
    // Stable, so users with equal scores keep their order and rows do not swap from tick to tick.
    // Ties still get different ranks: two users at 900 become 1 and 2. Unlike the rules above,
    // this one needs a list without nulls.
    std::stable_sort(
        list.begin(), list.end(),
        [](const BattleUserData* a, const BattleUserData* b) { return a->score > b->score; });
    for (size_t i = 0; i < list.size(); ++i) list[i]->rank = int(i) + 1;
}

// Needs a list already sorted best first: the place is read from the index, not from rank.
int BattleEndPanel::Reward(const std::vector<BattleUserData*>& sorted) {
    for (size_t i = 0; i < sorted.size() && i < 2; ++i)
        if (IsPlayer(*sorted[i])) return i == 0 ? firstReward : secondReward;
    return 0;
}

// ---- Screen ------------------------------------------------------------------------------------

void BattleEndPanel::Register() {
    UIManager::RegisterPanelClass<BattleEndPanel>(UIType::BATTLEEND);
}

// Looks up the widgets once and throws if a required one is missing, so the other methods can use
// these pointers unchecked.
void BattleEndPanel::OnCreate() {
    for (int i = 0; i < 4; ++i) {
        Row& r = persons[size_t(i)];
        r.root = FindWidget("frame/persons/person" + std::to_string(i));
        if (!r.root) throw std::runtime_error("BattleEndPanel: no row person" + std::to_string(i));
        r.bg = r.root->GetComponent<engine::ui::Image>();
        r.again = r.root->Find("Image_again");
        r.score = Part<engine::ui::Text>(r.root, "Text_score");
        r.name = Part<engine::ui::Text>(r.root, "Text_name");
        r.avatar = Part<engine::ui::Image>(r.root, "avatar_mask/avatar");
        r.flag = Part<engine::ui::Image>(r.root, "avatar_mask/cn");
        if (!r.bg || !r.again) throw std::runtime_error("BattleEndPanel: a row lacks its parts");
    }
    updateText = FindWidget<engine::ui::Text>("frame/updateText");
    songText = FindWidget<engine::ui::Text>("frame/songText");
    songIcon = FindWidget("frame/songIcon");
    againTipText = FindWidget<engine::ui::Text>("frame/againTipText");
    againBtn = FindWidget<engine::ui::Button>("frame/againBtn");
    if (engine::GameObject* s = FindWidget("frame/settlement")) settlementObjs.push_back(s);
    if (!updateText || !songText || !songIcon || !againTipText || !againBtn ||
        settlementObjs.empty())
        throw std::runtime_error("BattleEndPanel: the layout lacks a part");
    deSp = engine::ui::SpriteCatalog::Require("icon_avatar");
    bgSp = {engine::ui::SpriteCatalog::Require("row_bg"),
            engine::ui::SpriteCatalog::Require("row_bg_coin")};
    BindAction("AgainClick", [this] { AgainClick(); });
    BindAction("MatchClick", [this] { MatchClick(); });
}

void BattleEndPanel::ShowInterstitial() {
    // The callback is empty because leaving the screen neither waits for the ad nor depends on
    // whether it was shown.
    if (auto* ads = VintrelTools::AdController::Instance())
        ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
}

void BattleEndPanel::RefreshUI() {
    // The kit's managers exist only once its root has started them (not in tools and tests).
    if (auto* ads = VintrelTools::AdmobManager::GetInstance()) ads->HideBanner();
    // Cleared before the rest, because GameSettlement may set isSettlement again within this same
    // call.
    isSettlement = false;
    isTimeEnd = false;
    const RunResult run = resultSource ? resultSource() : RunResult{};
    if (!resultSource) engine::LogError("BattleEndPanel: no run to settle");
    curSong = run.CurrentSong;
    if (curSong) VintrelTools::InterstitialPacing::RunFinished();
    upScoreTime = 0.0f;
    textTime = 0.0f;
    againTime = rematchSeconds;
    lastReward = 0;
    againTipText->gameObject()->SetActive(false);
    updateText->gameObject()->SetActive(true);
    // Sorting later moves only these pointers, not the records. They hold as long as the manager's
    // list keeps its elements in place.
    userList.clear();
    for (BattleUserData& r : BattleManager::Instance()->UserList()) userList.push_back(&r);
    againBtn->SetInteractable(true);
    // When the countdown runs out Update sets the disabled sprite by hand, so it has to be put
    // back by hand too.
    if (engine::ui::Image* img = againBtn->image())
        if (againBtn->spriteState.selectedSprite)
            img->SetSprite(againBtn->spriteState.selectedSprite);
    TaskManager::Instance()->AddCompValueByType(TaskType::SCORE, run.Score);
    // The coins below and the place in GameSettlement are both granted under this id, so settling
    // the same run again repeats the same keys. A run without an id gets a new serial at each
    // showing.
    runId_ = run.RunId.empty() ? Ledger::NewSerial() : run.RunId;
    if (run.ExtraCoinNum > 0)
        Ledger::Grant(Ledger::RunRewardId(runId_, "coins"), Currency::Coin, run.ExtraCoinNum);
    for (engine::GameObject* g : settlementObjs) g->SetActive(false);
    ShowChat();
    SetPersonData();
    songText->SetText(curSong ? curSong->SongName : std::string());
    engine::Vec3 p = songIcon->transform().localPosition();
    // Puts the icon 30 units left of a title centred on 0: a title 200 wide starts at -100, so the
    // icon goes to -130. The text must be set first, or the width would be the previous title's.
    p.x = -songText->preferredWidth() * 0.5f - 30.0f;
    songIcon->transform().SetLocalPosition(p);
    if (IsGameEnd()) GameSettlement();
    if (isSettlement) {
        updateText->gameObject()->SetActive(false);
        // Once settled, Update runs no more score ticks, so dead opponents draw for a rematch
        // here.
        for (size_t i = 0; i < userList.size(); ++i) AutoAgain(userList, int(i));
    }
}

void BattleEndPanel::ShowChat() {
    // Rows past the end of the list hide their mark: with two users, rows 2 and 3 show none.
    for (size_t i = 0; i < persons.size(); ++i)
        persons[i].again->SetActive(i < userList.size() && userList[i]->isAgain);
}

void BattleEndPanel::SetPersonData() {
    for (size_t i = 0; i < persons.size() && i < userList.size(); ++i) {
        Row& row = persons[i];
        BattleUserData& r = *userList[i];
        const bool mine = IsPlayer(r);
        // Points at the record and not at a row, so it stays right when the list is sorted again.
        if (mine) myUserData = &r;
        row.bg->SetSprite(bgSp[mine ? 1 : 0]);
        row.score->SetColor(mine ? kPlayerScoreColour : kOpponentScoreColour);
        row.avatar->SetSprite(r.avatar ? r.avatar : deSp);
        row.flag->gameObject()->SetActive(r.countrySp != nullptr);
        if (r.countrySp) row.flag->SetSprite(r.countrySp);
        row.name->SetText(r.userName);
        row.score->SetText(ThousandsSeparated(r.score));
    }
}

void BattleEndPanel::SortUsers() {
    // Rows follow list positions, so after a sort both the data and the rematch marks are redrawn;
    // otherwise a mark would stay beside the wrong user.
    SortUsers(userList);
    SetPersonData();
    ShowChat();
}

void BattleEndPanel::GameSettlement() {
    // Must come first: Reward and the isWin loop both read the place from the order of the list.
    SortUsers();
    isSettlement = true;
    const int reward = Reward(userList);
    lastReward = reward;
    // The place is paid once for the match, however often it is settled.
    if (reward > 0 && Ledger::Grant(Ledger::RunRewardId(runId_, "place"), Currency::Coin,
                                    reward) == LedgerAnswer::Paid) {
        // Tied to a payment made just now, so settling the same match again neither raises the
        // count nor shows the tip.
        PlayerLocalData::SetBattleGameNumWin(PlayerLocalData::BattleGameNumWin() + 1);
        UIManager::Instance()->ShowTip("You got " + std::to_string(reward) + " coins.", 1.5f);
    }
    for (BattleUserData* r : userList) r->isWin = r == userList.front();
    for (engine::GameObject* g : settlementObjs) g->SetActive(true);
}

void BattleEndPanel::Update() {
    const float dt = engine::Time::deltaTime();
    if (isSettlement && !isTimeEnd) {
        againTime -= dt;
        againTipText->gameObject()->SetActive(true);
        againTipText->SetText("Time:" + WholeSeconds(againTime));
    }
    // Entered once per showing: againTime falls only after settlement, and isTimeEnd is set on the
    // way in.
    if (againTime < 0.0f && !isTimeEnd) {
        isTimeEnd = true;
        // AgainClick only records the player's wish; the rematch itself starts here, when the
        // countdown is over.
        if (myUserData && myUserData->isAgain) {
            AutoAgainPlay();
            return;
        }
        againTipText->gameObject()->SetActive(true);
        againTipText->SetText(exitedTip);
        againBtn->SetInteractable(false);
        if (engine::ui::Image* img = againBtn->image())
            if (againBtn->spriteState.disabledSprite)
                img->SetSprite(againBtn->spriteState.disabledSprite);
        return;
    }
    if (isSettlement) return;
    // Tested before the score tick, so an opponent that dies in a tick settles the match on a
    // later Update.
    if (IsGameEnd()) {
        updateText->gameObject()->SetActive(false);
        GameSettlement();
        return;
    }
    upScoreTime += dt;
    textTime += dt;
    if (upScoreTime >= scoreTick) {
        // Set to zero and not reduced by scoreTick, so one long frame gives a single tick, not
        // several.
        upScoreTime = 0.0f;
        AutoAddScore();
        SortUsers();
    }
    if (updateText->gameObject()->activeSelf()) {
        // Tested from the longest time down. The text has one dot from 0.5 s, two from 1.0, three
        // from 1.5, and one again at 2.0, where the clock restarts.
        if (textTime >= 2.0f) {
            updateText->SetText("Updating.");
            textTime = 0.0f;
        } else if (textTime >= 1.5f) {
            updateText->SetText("Updating...");
        } else if (textTime >= 1.0f) {
            updateText->SetText("Updating..");
        } else if (textTime >= 0.5f) {
            updateText->SetText("Updating.");
        }
    }
}

// Answers yes or shows the player why not: without power, unless unlimited, the life shop opens;
// without a network a tip appears. It only tests and spends no power.
bool BattleEndPanel::MayPlayAgain() {
    if (PlayerLocalData::Power() <= 0 && !PlayerLocalData::IsUnlimited()) {
        UIManager::Instance()->ShowPanel(UIType::LIFESHOP, true);
        return false;
    }
    if (!NetworkReachable()) {
        UIManager::Instance()->ShowTip(networkTip, 4.0f);
        return false;
    }
    return true;
}

void BattleEndPanel::AgainClick() {
    if (!MayPlayAgain()) return;
    if (myUserData) myUserData->isAgain = true;
    ShowChat();
    // After settlement Update writes the countdown into this label on each frame, so the waiting
    // tip is needed only before it.
    if (!isSettlement) {
        againTipText->gameObject()->SetActive(true);
        againTipText->SetText(waitTip);
    }
}

void BattleEndPanel::AutoAgainPlay() {
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::BATTLEEND, false);
    BattleManager::Instance()->Match(true);
    ui->ShowPanel(UIType::MATCH, false);
}

void BattleEndPanel::MatchClick() {
    if (!MayPlayAgain()) return;
    // This way out asks for an interstitial; the rematch in AutoAgainPlay does not.
    ShowInterstitial();
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::BATTLEEND, false);
    BattleManager::Instance()->Match(false);
    ui->ShowPanel(UIType::MATCH, false);
}

void BattleEndPanel::CloseClick() {
    ShowInterstitial();
    UIManager::Instance()->HidePanel(UIType::BATTLEEND, true);
    // The panel is going away, so the wait must not be one of its own routines.
    engine::Tweens::DelayedCall(goToMainDelay, [] {
        // Looked up again after the delay instead of capturing this, so a panel that has gone
        // meanwhile is not touched and the step is skipped.
        if (auto* p = UIManager::Instance()->GetPanel<BattleEndPanel>(UIType::BATTLEEND))
            p->GoToMain();
    });
}

void BattleEndPanel::KeyBackAction() {
    // Unlike CloseClick, the back key asks for no interstitial and does not hide the panel here;
    // only the delayed return is the same.
    engine::Tweens::DelayedCall(goToMainDelay, [] {
        if (auto* p = UIManager::Instance()->GetPanel<BattleEndPanel>(UIType::BATTLEEND))
            p->GoToMain();
    });
}

void BattleEndPanel::GoToMain() {
    // Asked for before the two events are posted, so their handlers run after the main panel's
    // ShowPanel call.
    UIManager::Instance()->ShowPanel(UIType::MAIN, true);
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, this);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, this);
}

}  // namespace tavorix
