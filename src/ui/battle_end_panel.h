#pragma once
// The battle's result screen (BATTLEEND), opened by the run when a battle run ends. While
// opponents are still playing (the player failed first) it adds 100 to 140 points to each every
// 1.5 s, each finishing with a 5 % chance per tick above 8000 points, and re-sorts the table;
// once the match is decided it pays the player by rank (50 coins for first, 25 for second, each
// with one more battle win), and gives everyone 6 s to ask for a rematch. When the time is up a
// player who asked goes into a rematch with the opponents that asked too; otherwise the room is
// closed ("All players have exited.") and the rematch button is disabled.
//
//   UIManager::Instance()->ShowPanel(UIType::BATTLEEND, true);
//
// The rows show the battle manager's own records (sorted here, the manager's order untouched),
// so the opponents' rematch requests reach BattleManager::Match(true). The run, the ads and the
// network check stand above this library: the game's start-up fills the hooks below.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "data/battle_manager.h"
#include "data/run_result.h"
#include "data/song_data.h"
#include "engine/ui/graphic.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widgets.h"
#include "ui/ui_base.h"

namespace tavorix {

class BattleEndPanel : public UIBase {
public:
    static constexpr float scoreTick = 1.5f;
    static constexpr float rematchSeconds = 6.0f;
    static constexpr int finishAbove = 8000;
    static constexpr int finishPercent = 5;
    static constexpr int againPercent = 25;
    static constexpr int firstReward = 50;
    static constexpr int secondReward = 25;
    static constexpr float goToMainDelay = 0.2f;
    static constexpr const char* waitTip = "Wait for other players to finish.";
    static constexpr const char* exitedTip = "All players have exited.";
    static constexpr const char* networkTip = "Please check your network!";

    static void Register();
    // The run's results (the game's links fill it in: the run stands above the screens).
    static inline std::function<RunResult()> resultSource;

    // ---- The match's rules, on the records (shared with the tool's simulation) ---------------
    static bool IsPlayer(const BattleUserData& r);
    // The player reached the end of the song, or every opponent is out.
    static bool IsGameEnd(const std::vector<BattleUserData*>& list);
    // One score tick of every opponent still playing, with its finishing and rematch chances.
    static void AutoAddScore(std::vector<BattleUserData*>& list);
    static void AutoAgain(std::vector<BattleUserData*>& list, int idx);
    // Highest score first; ranks 1 to 4 written into the records.
    static void SortUsers(std::vector<BattleUserData*>& list);
    // Coins for the player's place in a sorted list (0 when not in the first two).
    static int Reward(const std::vector<BattleUserData*>& sorted);

    struct Row {
        engine::GameObject* root = nullptr;
        engine::ui::Image* bg = nullptr;
        engine::GameObject* again = nullptr;
        engine::ui::Text* score = nullptr;
        engine::ui::Text* name = nullptr;
        engine::ui::Image* avatar = nullptr;
        engine::ui::Image* flag = nullptr;
    };
    std::array<Row, 4> persons;
    engine::ui::Text* updateText = nullptr;
    engine::ui::Text* songText = nullptr;
    engine::GameObject* songIcon = nullptr;
    engine::ui::Text* againTipText = nullptr;
    engine::ui::SpritePtr deSp;
    std::array<engine::ui::SpritePtr, 2> bgSp;
    std::vector<engine::GameObject*> settlementObjs;
    engine::ui::Button* againBtn = nullptr;

    std::vector<BattleUserData*> userList;
    BattleUserData* myUserData = nullptr;
    float upScoreTime = 0.0f;
    float textTime = 0.0f;
    float againTime = rematchSeconds;
    SongDataPtr curSong;
    bool isSettlement = false;
    bool isTimeEnd = false;
    int lastReward = 0;  // coins the last settlement paid

    void RefreshUI() override;
    void ShowChat();
    void SetPersonData();
    bool IsGameEnd() const { return IsGameEnd(userList); }
    void GameSettlement();
    void SortUsers();
    void AutoAddScore() { AutoAddScore(userList); }
    void AutoAgainPlay();
    void GoToMain();
    void AgainClick();
    void MatchClick();
    void CloseClick() override;
    void KeyBackAction() override;
    void Update() override;

protected:
    void OnCreate() override;

private:
    bool MayPlayAgain();
    static void ShowInterstitial();  // its answer is not waited for
    std::string runId_;  // the match this opening settles
};

}  // namespace tavorix
