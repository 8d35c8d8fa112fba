/*
 * Fills the leaderboard of one song and steps it through the song's levels. InitData takes the
 * song, resets the panel to the Local tab and the first step, and hands over to ShowRankList,
 * which each later step also goes through. ShowRankList either loads the local board or, while the
 * World tab is up, passes the request to the server side. The list view holds the rows, and each
 * RankItem reads its own row from the list on its parent object. Sign-in state decides whether the
 * bottom line shows the player's place or the sign-in prompt.
 */
#include "ui/rank_panel.h"

#include "ui/login_panel.h"

#include <algorithm>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "services/fb_manager.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;
using engine::Vec4;
using engine::ui::Image;
using engine::ui::Text;

namespace {

void RegisterRankItem() {
    // The registry outlives a panel, so a second panel's OnCreate finds the name taken and leaves
    // it alone.
    if (engine::ui::IsLayoutComponentRegistered("RankItem")) return;
    engine::ui::RegisterLayoutComponent(
        "RankItem", [](GameObject* go, const nlohmann::json&, engine::ui::LayoutContext&) {
            return go->AddComponent<RankItem>();
        });
}

std::string ModeTitle(const std::string& d) {
    if (d.empty()) return d;
    std::string t = d;
    // The cast matters: toupper is undefined for a negative char other than EOF. Only the first
    // letter changes, so "endless" becomes "Endless".
    t[0] = char(std::toupper(static_cast<unsigned char>(t[0])));
    return t;
}

}  // namespace

std::string RankPanel::Points(int32_t score) {
    const bool neg = score < 0;
    // Widened to 64 bits before negating, since the lowest int32_t has no positive counterpart in
    // 32 bits.
    std::string digits = std::to_string(neg ? -int64_t(score) : int64_t(score));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: for 12345 that is at i = 2,
        // with 3 left, giving "12,345". The check on i keeps a comma from leading a number such as
        // 123.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (neg ? "-" : "") + out + " pts";
}

bool RankPanel::SignedIn() {
    auto* fb = VintrelTools::FBManager::GetInstance();
    return fb && fb->IsLoggedIn();
}

// With n = 4, steps 0, 1, 2, 3 show levels 0, 1, 3, 2. With fewer than two levels nothing is
// swapped, and a step out of range comes back unchanged, so the caller must check the result.
int RankPanel::LevelIndexOfStep(int step, int n) {
    if (n >= 2 && step == n - 2) return n - 1;
    if (n >= 2 && step == n - 1) return n - 2;
    return step;
}

// ----- RankItem -------------------------------------------------------------------------------

void RankItem::Awake() {
    GameObject* g = gameObject();
    avatar = Child<Image>(g, "avatar");
    imRank = Child<Image>(g, "imRank");
    textName = Child<Text>(g, "textName");
    textScore = Child<Text>(g, "textScore");
    textRank = Child<Text>(g, "textRank");
}

// The row finds its data through the RankListView on its direct parent, so it must sit right under
// the list's content object. Without a list, or with a row past its end, the item keeps what it
// showed before.
void RankItem::BindRow(int row) {
    GameObject* parent = gameObject()->parent();
    auto* list = parent ? parent->GetComponent<RankListView>() : nullptr;
    if (!list || row < 0 || size_t(row) >= list->rankList.size()) return;
    InitData(list->rankList[size_t(row)], row);
}

void RankItem::InitData(const RankData& data, int row) {
    index = row;
    // Row counts from 0, so rows 0 to 2 get a medal and row 3 shows "4". The test also keeps the
    // index within the three medal sprites.
    const bool medal = row >= 0 && row < 3;
    if (imRank) {
        imRank->gameObject()->SetActive(medal);
        if (medal) imRank->SetSprite(imRankSp[row]);
    }
    if (textRank) {
        textRank->gameObject()->SetActive(!medal);
        textRank->SetText(std::to_string(row + 1));
    }
    if (textScore) {
        textScore->SetColor(medal ? Vec4(254.0f / 255, 246.0f / 255, 1.0f / 255, 1.0f)
                                  : Vec4(0.0f, 232.0f / 255, 253.0f / 255, 1.0f));
        textScore->SetText(RankPanel::Points(data.score));
    }
    if (textName) textName->SetText(data.Person.name);
    if (avatar) {
        engine::ui::SpritePtr sp;
        // Only the signed-in player's own row, known by its id, gets the account picture. Other
        // rows, and an account without a picture yet, fall back to the stock icon.
        if (RankPanel::SignedIn() && data.Person.userId == GameConfig::myLocalId)
            sp = VintrelTools::FBManager::GetInstance()->GetAvatarSp();
        if (sp)
            avatar->SetSprite(sp);
        else
            avatar->SetSprite("icon_avatar");
    }
}

// ----- RankPanel ------------------------------------------------------------------------------

void RankPanel::OnCreate() {
    // Comes before the list is set up, because its rows are built from a layout that uses this
    // component.
    RegisterRankItem();
    myRankNode = FindWidget("frame/myRankNode");
    facebookNode = FindWidget("frame/facebookNode");
    btnLeft = FindWidget<engine::ui::Button>("frame/modeBar/btnLeft");
    btnRight = FindWidget<engine::ui::Button>("frame/modeBar/btnRight");
    modeText = FindWidget<Text>("frame/modeBar/modeText");
    musicIcon = FindWidget("frame/songBar/musicIcon");
    songNameText = FindWidget<Text>("frame/songBar/songNameText");
    myImageRank = FindWidget<Image>("frame/myRankNode/myImageRank");
    myImageAvatar = FindWidget<Image>("frame/myRankNode/myImageAvatar");
    myRankText = FindWidget<Text>("frame/myRankNode/myRankText");
    myNameText = FindWidget<Text>("frame/myRankNode/myNameText");
    myScoreText = FindWidget<Text>("frame/myRankNode/myScoreText");
    scrollView = FindWidget("frame/scrollView");
    buttom = FindWidget("frame/buttom");
    if (GameObject* content = FindWidget("frame/scrollView/viewport/content")) {
        rankListView = content->AddComponent<RankListView>();
        rankListView->itemTemplate = "UIPanel/Items/RankItem";
        rankListView->itemSizeDelta = engine::Vec2(0.0f, 110.0f);
    }
    myData.Person.userId = GameConfig::myLocalId;
    FindWorldWidgets();
    BindActionInt("NextRankClick", [this](int t) { NextRankClick(t); });
    BindAction("FacebookTouch", [this] { FacebookTouch(); });
    BindAction("CloseClick", [this] { CloseClick(); });
    BindAction("ShowLocalTab", [this] { ShowLocalTab(); });
    BindAction("ShowWorldTab", [this] { ShowWorldTab(); });
}

void RankPanel::RefreshUI() {
    RefreshFbLogin();
}

void RankPanel::RefreshFbLogin() {
    const bool in = SignedIn();
    if (GameObject* m = myRankNode.Get()) m->SetActive(in);
    if (GameObject* f = facebookNode.Get()) f->SetActive(!in);
    // Past this point SignedIn has already found the manager, so fb needs no null check.
    if (!in) return;
    auto* fb = VintrelTools::FBManager::GetInstance();
    myData.Person.name = fb->GetUserInfo().name;
    myData.Person.userId = GameConfig::myLocalId;
    if (myNameText) myNameText->SetText(myData.Person.name);
    if (myImageAvatar) {
        if (auto sp = fb->GetAvatarSp())
            myImageAvatar->SetSprite(sp);
        else
            myImageAvatar->SetSprite("icon_avatar");
    }
}

void RankPanel::InitData(const SongDataPtr& song) {
    if (!song) {
        engine::LogError("rank panel opened without a song");
        return;
    }
    curSong = song;
    curRankType = 0;
    // Each opening starts on the Local board.
    if (worldShown) {
        // Cleared before ShowRankList runs below, which would otherwise ask the server for a
        // board. With worldShown off, an answer still on its way is dropped when it arrives.
        worldShown = false;
        worldAsked = 0;
        SetWorldStatus("");
        if (localTab) localTab->SetSprite("tab_on");
        if (worldTab) worldTab->SetSprite("tab_off");
    }
    RefreshFbLogin();
    if (SignedIn()) myData.score = curSong->LevelScore();
    if (songNameText) songNameText->SetText(song->SongName);
    // The board opens on endless whatever level was passed in, matching step 0 in curRankType; the
    // left button is therefore off.
    ShowRankList(SongDifficulty::Endless);
    if (btnLeft) btnLeft->SetInteractable(false);
    if (btnRight) btnRight->SetInteractable(true);
    if (musicIcon && songNameText) {
        Vec3 p = musicIcon->transform().localPosition();
        // Measured after the name is set, as the offset depends on its width: a name 200 wide puts
        // the icon at x = -130, which is 30 clear of the left edge of a text centred on 0.
        p.x = -songNameText->preferredWidth() * 0.5f - 30.0f;
        musicIcon->transform().SetLocalPosition(p);
    }
}

void RankPanel::ShowRankList(const std::string& diff) {
    if (!curSong) return;
    if (modeText) modeText->SetText(ModeTitle(diff));
    // Stored before the World branch, since AskWorldBoard looks up the level to fetch by this
    // difficulty.
    shownDifficulty = diff;
    if (worldShown) {
        AskWorldBoard();
        return;
    }
    RankManager* rm = RankManager::Instance();
    if (rankListView) rankListView->ReloadData(diff, curSong->SongID);
    if (SignedIn()) {
        myData.score = curSong->LevelScore();
        // A negative index means the board has no row for the player yet. Adding one changes
        // RankManager's list, so the view has to take the list again, with a matching count,
        // before it is rebuilt.
        if (rm->MyRankIndex() < 0) {
            rm->AddMyRank(myData);
            if (rankListView) {
                rankListView->rankList = rm->RankDataList();
                rankListView->listCount = int(rankListView->rankList.size());
                rankListView->InitView();
            }
        }
        RefreshMyRank();
    }
}

// The index counts from 0: 0 to 2 show a medal, 3 shows "4", and a negative one, meaning not on
// the board, shows "99+". Medal and number are never on together. The World tab writes its own
// place into these same widgets.
void RankPanel::RefreshMyRank() {
    const int at = RankManager::Instance()->MyRankIndex();
    const int p = at + 1;
    if (at >= 0 && p <= 3) {
        if (myImageRank) {
            myImageRank->gameObject()->SetActive(true);
            myImageRank->SetSprite(imRankSp[p - 1]);
        }
        if (myRankText) myRankText->gameObject()->SetActive(false);
    } else {
        if (myImageRank) myImageRank->gameObject()->SetActive(false);
        if (myRankText) {
            myRankText->gameObject()->SetActive(true);
            myRankText->SetText(at >= 0 ? std::to_string(p) : "99+");
        }
    }
    if (myScoreText && curSong) myScoreText->SetText(Points(curSong->LevelScore()));
}

// Any type other than 1 steps left. curRankType stays within 0 to n - 1, and the button pointing
// past the end reached is switched off while the other is switched on. With n = 4, the third click
// to the right reaches step 3 and turns the right button off.
void RankPanel::NextRankClick(int type) {
    if (!curSong) return;
    SoundPlayer::Play("tap");
    const auto levels = DataManager::Instance()->GetLevelListBySongID(curSong->SongID);
    const int n = int(levels.size());
    auto show = [&] {
        const int li = LevelIndexOfStep(curRankType, n);
        // A step without a level leaves the board and curSong as they were.
        if (li < 0 || li >= n || !levels[size_t(li)]) return;
        // Replaced before the board is shown, because the player's score is read from curSong.
        curSong = levels[size_t(li)];
        ShowRankList(curSong->Difficulty);
    };
    if (type == 1) {
        if (curRankType < n - 1) {
            ++curRankType;
            show();
        }
        if (btnRight) btnRight->SetInteractable(curRankType != n - 1);
        if (btnLeft) btnLeft->SetInteractable(true);
    } else {
        if (curRankType > 0) {
            --curRankType;
            show();
        }
        if (btnLeft) btnLeft->SetInteractable(curRankType != 0);
        if (btnRight) btnRight->SetInteractable(true);
    }
}

void RankPanel::FacebookTouch() {
    SoundPlayer::Play("tap");
    // The title screen's sign-in: the reward once, "Login failed!" on a failure and the save of
    // that account fetched. The panel may be gone when the answer comes.
    engine::Ref<RankPanel> self(this);
    SocialSignInWithReward([self](bool ok) {
        if (!ok) return;
        if (RankPanel* p = self.Get()) {
            // Signing in with a song open starts the panel over, back on the Local tab and the
            // endless board, so that the player's own row can join. Without a song only the bottom
            // line changes.
            if (p->curSong)
                p->InitData(p->curSong);
            else
                p->RefreshFbLogin();
        }
    });
}

void RankPanel::CloseClick() {
    UIManager::Instance()->HidePanel(UIType::RANK, true);
}

}  // namespace tavorix
