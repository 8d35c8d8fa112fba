#pragma once
// The battle run's score cards: the player and the three opponents the battle manager dealt, in a
// row above the track, ordered by score. The opponents do not play: each scores on every landing
// of the player, perfect or plain by its skill, and may drop out, with a risk that grows landing
// by landing once it has counted its stars.
//
// The game scene puts a BattleUILogic on the run interface's "Battle" row; the run calls
//   battleUI->InitBattleUsers();   // at each battle run's set-up (cards from the records)
//   battleUI->UserListSort();      // each time the player's score changes
// The cards write into BattleManager::UserList(), which the result screen reads.
//
// Every draw goes through engine::Random, so a seeded run deals the same opponents' luck.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "data/battle_manager.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace tavorix {

class Block;

class BattleUserItem : public engine::Component {
public:
    static constexpr int oddsDelta = 1;  // thousandths of drop-out risk added per landing
    static constexpr std::array<std::pair<int, int>, 3> checkNums{{{2, 1}, {3, 1}, {4, 1}}};
    static constexpr std::array<int, 3> countDownNums{20, 20, 30};
    static constexpr int outAtStartPercent = 3;

    int id = -1;  // the record's index in the manager's list, fixed at the first set-up
    BattleUserData* data = nullptr;
    engine::ui::Text* userName = nullptr;
    engine::ui::Text* score = nullptr;
    engine::ui::Image* avatar = nullptr;
    engine::ui::Image* country = nullptr;
    engine::GameObject* deathFlag = nullptr;
    int starNum = 0;
    int failOdds = 0;
    int countDownIndex = 0;
    std::pair<int, int> checkGroup{2, 1};

    // Sets the card up for a new run from record initId (the first time; later the card keeps
    // its own record, whatever slot it has moved to).
    void InitData(int initId);
    void SetDeath(bool out);
    bool IsPlayer() const { return id == 0; }
    void RefreshScore();

    // What a landing does to the card (the run's NoteTrigger); public for the rules' tests.
    void OnNoteTrigger(const Block* tile, int runScore);

    void Awake() override;

private:
    void Bind();
};

class BattleUILogic : public engine::Component {
public:
    static constexpr int PLAYERNUM = 4;
    static constexpr const char* itemResource = "GameUI/BattleUserItem";
    static constexpr float slotGap = 20.0f;
    static constexpr float firstSlotX = -200.0f;
    static constexpr float sortSeconds = 0.5f;

    std::vector<engine::GameObject*> NormlModeUI;
    std::vector<BattleUserItem*> battleUsers;  // display order
    std::array<float, PLAYERNUM> itemPosArr{};

    void SetVisible(bool visible);
    void InitBattleUsers();
    void UserListSort();

private:
    void BuildRow();
};

}  // namespace tavorix
