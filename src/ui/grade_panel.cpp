/*
 * Fills a fixed set of four rows from the levels of one song, sizes the panel to fit them and
 * routes a tap on a row to the screen that can start it. InitData has to run after the panel is
 * shown, since it builds the level list that the button handlers and RefreshButtons index later. A
 * tap on play goes through PlayGame, which either opens the next panel for an open level or hands
 * a locked one to the song row's unlock path and then refreshes the buttons.
 */
#include "ui/grade_panel.h"

#include <algorithm>

#include "data/battle_manager.h"
#include "data/data_manager.h"
#include "data/music_name.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "ui/menu_links.h"
#include "ui/number_format.h"
#include "ui/practice_panel.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::ui::Image;
using engine::ui::Text;

int GradePanel::RowOf(const std::string& d) {
    if (d == SongDifficulty::Hard) return 1;
    if (d == SongDifficulty::Online) return 2;
    if (d == SongDifficulty::Endless) return 3;
    return 0;
}

void GradePanel::OnCreate() {
    bg = FindWidget<engine::ui::RectTransform>("frame");
    // The size is taken once, before any resizing, so each InitData shrinks from the original
    // height and not from the previous song's.
    if (bg) defaultSize = bg->sizeDelta();
    // The order has to match the indices RowOf returns.
    const char* rows[4] = {"frame/rows/normal", "frame/rows/hard", "frame/rows/online",
                           "frame/rows/endless"};
    for (int i = 0; i < 4; ++i) items[i] = FindWidget(rows[i]);
}

void GradePanel::InitData(const SongDataPtr& song) {
    curSong = song;
    // A null song gives an empty list, which leaves all rows hidden.
    levels = song ? DataManager::Instance()->GetLevelListBySongID(song->SongID)
                  : std::vector<SongDataPtr>{};
    if (isSetSize && bg) {
        bg->SetSizeDelta(defaultSize);
        bg->SetAnchoredPosition(Vec2(0.0f));
        // Each level short of four takes perH off the height, down to minH: with two levels the
        // panel is 2 * 190 = 380 lower, but not lower than 344.
        const float h = std::max(defaultSize.y - perH * float(4 - int(levels.size())), minH);
        bg->SetSizeDelta(Vec2(defaultSize.x, h));
        bg->SetAnchoredPosition(Vec2(0.0f));
    }
    // The rows are reused from song to song, so all are hidden first and only those with a level
    // come back.
    for (auto& it : items)
        if (it) it->SetActive(false);
    // Counts the rows placed, not the levels seen, so a level whose row is missing from the layout
    // leaves no gap. The rows land at y -10, -200, -390 and -580.
    int shown = 0;
    for (size_t i = 0; i < levels.size() && i < 4; ++i) {
        const SongDataPtr& lv = levels[i];
        GameObject* row = items[RowOf(lv->Difficulty)].Get();
        if (!row) continue;
        row->SetActive(true);
        // Rows stack in the order of the song's levels, so a shorter panel holds them all.
        if (auto* rt = engine::ui::RectOf(row))
            rt->SetAnchoredPosition(Vec2(0.0f, -10.0f - perH * float(shown)));
        ++shown;
        if (lv->Difficulty == SongDifficulty::Endless) {
            if (GameObject* t = row->Find("Text_score"))
                if (auto* text = t->GetComponent<Text>())
                    text->SetText("Best: " + FormatN0(lv->LevelScore()));
        } else {
            // Star s is lit while s is below the level's stars: with 2 stars, star1 and star2 are
            // lit and star3 is empty.
            for (int s = 0; s < 3; ++s)
                if (GameObject* st = row->Find("star" + std::to_string(s + 1)))
                    if (auto* img = st->GetComponent<Image>())
                        img->SetSprite(starSp[s < lv->LevelStar() ? 1 : 0]);
        }
        if (GameObject* practice = row->Find("Button_practice")) {
            // An open level can be practised (a locked one is unlocked first, as it is played).
            const bool open = PlayerLocalData::IsSongUnlock(*lv);
            practice->SetActive(open);
            if (auto* b = practice->GetComponent<engine::ui::Button>()) {
                // The same button gets a handler at each InitData; without clearing, one tap would
                // also open the levels of songs shown earlier.
                b->onClick.RemoveAllListeners();
                engine::Ref<GradePanel> self(this);
                SongDataPtr level = lv;
                b->onClick.AddListener([self, level] {
                    if (!self.Get()) return;
                    SoundPlayer::Play(MusicName::btn);
                    if (auto* p = dynamic_cast<PracticePanel*>(
                            UIManager::Instance()->ShowPanel(UIType::PRACTICE, true)))
                        p->InitData(level);
                });
            }
        }
        GameObject* btn = row->Find("Button_play");
        if (!btn) continue;
        SongItem::RefreshPlayButton(btn, *lv);
        if (auto* b = btn->GetComponent<engine::ui::Button>()) {
            b->onClick.RemoveAllListeners();
            engine::Ref<GradePanel> self(this);
            // The index is looked up in levels at the tap, and PlayGame checks its range.
            const int index = int(i);
            b->onClick.AddListener([self, index] {
                if (GradePanel* p = self.Get()) p->PlayGame(index);
            });
        }
    }
}

void GradePanel::RefreshButtons() {
    for (size_t i = 0; i < levels.size() && i < 4; ++i)
        if (GameObject* row = items[RowOf(levels[i]->Difficulty)].Get())
            SongItem::RefreshPlayButton(row->Find("Button_play"), *levels[i]);
}

// Checks run in order for an open level: energy first (skipped when unlimited), then the kind of
// level, then the network, which only an online level needs. No energy is taken here.
void GradePanel::PlayGame(int index) {
    if (index < 0 || size_t(index) >= levels.size()) return;
    SoundPlayer::Play("start");
    const SongDataPtr lv = levels[size_t(index)];
    UIManager* ui = UIManager::Instance();
    if (PlayerLocalData::IsSongUnlock(*lv)) {
        if (PlayerLocalData::Power() <= 0 && !PlayerLocalData::IsUnlimited()) {
            ui->ShowPanel(UIType::LIFESHOP, true);
        } else if (lv->Difficulty != SongDifficulty::Online) {
            ShowSongPanel(UIType::DOWNLOAD, false, lv);
        } else if (!NetworkReachable()) {
            ui->ShowTip("Please check your network!", 4.0f);
        } else {
            // The match is started before its panel is opened.
            BattleManager::Instance()->Match(false);
            ShowSongPanel(UIType::MATCH, false, lv);
        }
        return;
    }
    engine::Ref<GradePanel> self(this);
    // The answer can come after this call returns, so the panel is reached through the reference
    // and skipped when it is gone.
    SongItem::TapLocked(lv, false, false, [self] {
        if (GradePanel* p = self.Get()) p->RefreshButtons();
    });
}

void GradePanel::CloseClick() {
    UIManager::Instance()->HidePanel(UIType::GRADE, true);
}

}  // namespace tavorix
