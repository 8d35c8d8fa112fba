// The rank panel's "World" tab (see rank_panel.h): the game server's board of verified runs of
// the level shown, asked for each time the tab or a level is shown, with the signed-in player's
// world place in the bottom line.
#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/log.h"
#include "player/sound_player.h"
#include "ui/rank_panel.h"

namespace tavorix {

using engine::ui::Image;
using engine::ui::Text;

void RankPanel::FindWorldWidgets() {
    localTab = FindWidget<Image>("frame/tabs/localBtn");
    worldTab = FindWidget<Image>("frame/tabs/worldBtn");
    worldStatus = FindWidget<Text>("frame/worldStatus");
}

void RankPanel::SetWorldStatus(const std::string& text) {
    if (!worldStatus) return;
    worldStatus->gameObject()->SetActive(!text.empty());
    worldStatus->SetText(text);
}

void RankPanel::ShowRows(std::vector<RankData> rows) {
    if (!rankListView) return;
    rankListView->rankList = std::move(rows);
    rankListView->listCount = int(rankListView->rankList.size());
    rankListView->InitView();
}

void RankPanel::ShowLocalTab() {
    SoundPlayer::Play("tap");
    if (!worldShown) return;
    worldShown = false;
    worldAsked = 0;
    if (localTab) localTab->SetSprite("tab_on");
    if (worldTab) worldTab->SetSprite("tab_off");
    SetWorldStatus("");
    RefreshFbLogin();
    if (curSong) ShowRankList(curSong->Difficulty);
}

void RankPanel::ShowWorldTab() {
    SoundPlayer::Play("tap");
    if (worldShown || !curSong) return;
    worldShown = true;
    if (localTab) localTab->SetSprite("tab_off");
    if (worldTab) worldTab->SetSprite("tab_on");
    AskWorldBoard();
}

void RankPanel::AskWorldBoard() {
    if (!curSong) return;
    // The level of the difficulty shown (the panel opens on the song's endless board whichever
    // level it was opened with).
    int level = curSong->LevelID;
    for (const SongDataPtr& l : DataManager::Instance()->GetLevelListBySongID(curSong->SongID))
        if (l && l->Difficulty == shownDifficulty) level = l->LevelID;
    worldAsked = level;
    ShowRows({});
    SetWorldStatus(kWorldLoading);
    engine::Ref<RankPanel> self(this);
    WorldScores::Instance()->FetchBoard(level, [self, level](const WorldBoard& b) {
        RankPanel* p = self.Get();
        // Closed, back on Local, or another level shown meanwhile: not this answer's board.
        if (!p || !p->worldShown || p->worldAsked != level) return;
        p->ShowWorldBoard(b);
    });
}

void RankPanel::ShowWorldBoard(const WorldBoard& b) {
    if (!b.ok) {
        ShowRows({});
        SetWorldStatus(b.error == "offline" ? kWorldOffline : kWorldFailed);
    } else {
        std::vector<RankData> rows;
        for (const WorldBoardRow& r : b.rows) {
            RankData d;
            d.Person.name = r.name;
            d.Person.avatar = "1";
            // The player's own row shows the player's avatar, as on the Local board.
            if (r.me) d.Person.userId = GameConfig::myLocalId;
            d.score = r.score;
            rows.push_back(std::move(d));
        }
        const bool empty = rows.empty();
        ShowRows(std::move(rows));
        SetWorldStatus(empty ? kWorldEmpty : "");
    }
    if (!SignedIn()) return;
    // The bottom line: the player's place among everyone, medals for the first three.
    const int64_t p = b.ok && b.player ? b.player->rank : 0;
    if (myImageRank) myImageRank->gameObject()->SetActive(p >= 1 && p <= 3);
    if (p >= 1 && p <= 3 && myImageRank) myImageRank->SetSprite(imRankSp[p - 1]);
    if (myRankText) {
        myRankText->gameObject()->SetActive(!(p >= 1 && p <= 3));
        myRankText->SetText(p > 0 ? std::to_string(p) : "-");
    }
    if (myScoreText)
        myScoreText->SetText(b.ok && b.player ? Points(b.player->score) : "Not listed");
}

}  // namespace tavorix
