#pragma once
// The battle's matchmaking screen (MATCH): the four players' cards light up one after another
// over a matching time drawn between 5 and 10 s, a song's "online" level is drawn, a versus
// animation plays, the song's name shows, and 2 s later the song goes to the song preparation
// panel, whose hand-over starts the battle run (which counts down 3.5 s and starts by itself).
//
//   BattleManager::Instance()->Match(false);             // the opponents are dealt first
//   UIManager::Instance()->ShowPanel(UIType::MATCH, false);
//
// Every draw goes through engine::Random.
#include <array>
#include <functional>
#include <vector>

#include "data/battle_manager.h"
#include "data/song_data.h"
#include "engine/render/animator.h"
#include "engine/ui/graphic.h"
#include "ui/menu_links.h"
#include "ui/ui_base.h"

namespace tavorix {

class MatchPanel : public UIBase, public SongPanel {
public:
    static constexpr float minMatchTime = 5.0f;
    static constexpr float maxMatchTime = 10.0f;
    static constexpr float firstCardDelay = 0.25f;
    static constexpr float drawAfterMatch = 0.5f;
    static constexpr float vsAfterDraw = 1.0f;
    static constexpr int drawLoops = 3;
    static constexpr float playAfterName = 2.0f;
    static constexpr float drawLoopSeconds = 0.6f;

    static void Register();

    struct Person {
        engine::GameObject* root = nullptr;
        engine::Animator* animator = nullptr;
        engine::ui::Text* name = nullptr;
        engine::ui::Text* win = nullptr;
        engine::ui::Image* avatar = nullptr;
        engine::ui::Image* flag = nullptr;
    };
    std::array<Person, 4> persons;
    engine::SkeletonAnimation* matchSkeleton = nullptr;
    engine::SkeletonAnimation* songSkeleton = nullptr;
    engine::SkeletonAnimation* vsSkeleton = nullptr;
    engine::ui::Text* timeText = nullptr;
    engine::ui::Text* songText = nullptr;

    float matchTime = 0.0f;
    float matchSucesTime = 0.0f;
    bool isSelectSong = false;
    int aimLoopNum = 0;
    std::vector<BattleUserData>* userList = nullptr;
    SongDataPtr curSong;
    bool gameRequested = false;  // PlayGame has handed the song over for this opening

    void RefreshUI() override;
    void InitData(const SongDataPtr& song) { curSong = song; }
    void InitSong(const SongDataPtr& song) override { InitData(song); }
    void SetPersonData();
    void MatchAction();
    void RefreshAvatar(int idx);
    void SelectSong();
    void PlayVsAnim();
    void ShowSongName();
    void PlayGame();
    void Update() override;

protected:
    void OnCreate() override;

private:
    uint64_t opening_ = 0;  // bumps on every opening: delays of an earlier one do nothing
};

}  // namespace tavorix
