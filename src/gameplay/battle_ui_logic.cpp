/*
 * Keeps a row of four score cards in step with the battle records. Each card points at one record
 * in the battle manager's list, and writes both the record and its own widgets. Bus events drive a
 * card: a landing adds score or may take an opponent out, a star brings its drop-out risk closer,
 * and a death marks the player. InitBattleUsers has to run before UserListSort has anything to
 * order, since it builds the row on first use and ties the cards to their records.
 */
#include "gameplay/battle_ui_logic.h"

#include <algorithm>

#include "data/note_data.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"
#include "events/event_manager.h"
#include "gameplay/block.h"
#include "gameplay/game_manager.h"

namespace tavorix {

namespace {

const engine::Vec4 kOpponentScoreColour{254.0f / 255.0f, 234.0f / 255.0f, 2.0f / 255.0f, 1.0f};
constexpr const char* kDefaultAvatar = "icon_avatar";

// Gives null when either the child or its component is absent, so the widget pointers set in Awake
// may be null and are tested before use.
template <class T>
T* Part(engine::GameObject* root, const char* path) {
    engine::GameObject* g = root->Find(path);
    return g ? g->GetComponent<T>() : nullptr;
}

}  // namespace

// ---- One card ----------------------------------------------------------------------------------

void BattleUserItem::Awake() {
    engine::GameObject* root = gameObject();
    userName = Part<engine::ui::Text>(root, "name");
    score = Part<engine::ui::Text>(root, "score");
    avatar = Part<engine::ui::Image>(root, "avatar_mask/avatar");
    country = Part<engine::ui::Image>(root, "avatar_mask/cn");
    deathFlag = root->Find("out");
    Bind();
}

// The score is read from the judge when the landing is announced, so it has to be up to date
// before NoteTrigger is sent; without a game manager the player's card gets 0.
void BattleUserItem::Bind() {
    GameSceneBus::Instance().AddListener(GameSceneEvent::Death, this, [this](engine::Component*) {
        if (IsPlayer()) SetDeath(true);
    });
    GameSceneBus::Instance().AddListener(GameSceneEvent::AddStar, this,
                                         [this](engine::Component*) { starNum += 1; });
    BlockTriggerBus::Instance().AddListener(GameSceneEvent::NoteTrigger, this,
                                            [this](engine::Component*, Block* tile) {
                                                GameManager* gm = GameManager::Instance();
                                                OnNoteTrigger(tile, gm ? gm->judge.Score() : 0);
                                            });
}

// After a sort, InitBattleUsers passes display slots, not record numbers: a card on record 2 that
// now stands in slot 0 gets InitData(0) and still takes record 2.
void BattleUserItem::InitData(int initId) {
    if (id == -1) id = initId;
    std::vector<BattleUserData>& list = BattleManager::Instance()->UserList();
    if (id < 0 || size_t(id) >= list.size()) {
        engine::LogErrorF("BattleUserItem: no battle record ", id);
        // With data null, landings and deaths leave the card alone and the sort counts it as 0.
        data = nullptr;
        return;
    }
    // Points into the vector itself, so it holds only while the list is not resized; each set-up
    // takes it afresh.
    data = &list[size_t(id)];
    if (userName) userName->SetText(data->userName);
    if (score) {
        score->SetText("0");
        score->SetColor(IsPlayer() ? engine::Vec4(1.0f) : kOpponentScoreColour);
    }
    if (avatar) {
        if (data->avatar)
            avatar->SetSprite(data->avatar);
        else
            avatar->SetSprite(kDefaultAvatar);
    }
    if (deathFlag) deathFlag->SetActive(false);
    if (country) {
        country->gameObject()->SetActive(data->countrySp != nullptr);
        if (data->countrySp) country->SetSprite(data->countrySp);
    }
    starNum = 0;
    failOdds = 0;
    // The draws come from the shared random stream, so changing their order or number shifts every
    // later draw of a seeded run.
    if (!IsPlayer()) {
        if (engine::Random::Range(0, 100) < outAtStartPercent) SetDeath(true);
        checkGroup = checkNums[size_t(engine::Random::Range(0, int(checkNums.size())))];
        const int d =
            engine::Random::Range(0, countDownNums[0] + countDownNums[1] + countDownNums[2]);
        // d runs from 0 to 69: 0 to 19 gives 0, 20 to 39 gives 1, and 40 to 69 gives 2. The result
        // is the number of stars after which the drop-out risk starts.
        countDownIndex = d < countDownNums[0] ? 0 : d < countDownNums[0] + countDownNums[1] ? 1 : 2;
    }
}

// Passing false clears only the record; the card's out mark stays up until InitData hides it.
void BattleUserItem::SetDeath(bool out) {
    if (!data) return;
    if (out) {
        if (deathFlag) deathFlag->SetActive(true);
        data->isDeath = true;
    } else {
        data->isDeath = false;
    }
}

void BattleUserItem::OnNoteTrigger(const Block* tile, int runScore) {
    if (!data) return;
    if (IsPlayer()) {
        data->score = runScore;
    } else if (!data->isDeath) {
        if (starNum >= countDownIndex) {
            // The risk builds up and is drawn anew on each landing: 1 in 1000 on the first counted
            // one, 10 in 1000 on the tenth.
            failOdds += oddsDelta;
            if (engine::Random::Range(0, 1000) < failOdds) SetDeath(true);
        }
        // The landing that takes an opponent out still counts for it.
        const bool perfect =
            engine::Random::Range(0, checkGroup.first + checkGroup.second) < checkGroup.first;
        const NoteType type = tile ? tile->Type : NoteType::Normal;
        data->score += perfect ? ScoreConfig::Perfect[type] : ScoreConfig::Cool[type];
    }
    RefreshScore();
}

void BattleUserItem::RefreshScore() {
    if (score && data) score->SetText(std::to_string(data->score));
}

// ---- The row -----------------------------------------------------------------------------------

void BattleUILogic::SetVisible(bool visible) {
    for (engine::GameObject* g : NormlModeUI)
        if (g) g->SetActive(visible);
}

// With a card 140 wide the slots lie at -200, -40, 120 and 280. They are stored because cards
// trade places later while the slots stay put.
void BattleUILogic::BuildRow() {
    for (int i = 0; i < PLAYERNUM; ++i) {
        engine::GameObject* card = engine::ui::LoadLayout(itemResource, gameObject());
        card->SetName("BattleUserItem" + std::to_string(i));
        auto* rt = card->GetComponent<engine::ui::RectTransform>();
        const float width = rt ? rt->size().x : 140.0f;
        const float x = (width + slotGap) * float(i) + firstSlotX;
        engine::Vec3 p = card->transform().localPosition();
        p.x = x;
        card->transform().SetLocalPosition(p);
        itemPosArr[size_t(i)] = x;
        battleUsers.push_back(card->AddComponent<BattleUserItem>());
    }
}

void BattleUILogic::InitBattleUsers() {
    if (battleUsers.empty()) BuildRow();
    for (size_t i = 0; i < battleUsers.size(); ++i) battleUsers[i]->InitData(int(i));
}

void BattleUILogic::UserListSort() {
    // A stable sort keeps cards with equal scores in their present order, so ties do not make them
    // swap places.
    std::stable_sort(battleUsers.begin(), battleUsers.end(),
                     [](const BattleUserItem* a, const BattleUserItem* b) {
                         const int sa = a->data ? a->data->score : 0;
                         const int sb = b->data ? b->data->score : 0;
                         return sa > sb;
                     });
    for (size_t slot = 0; slot < battleUsers.size(); ++slot) {
        engine::Transform& tr = battleUsers[slot]->transform();
        // Ends a move still under way from the last sort, which would otherwise pull the card
        // towards its old slot.
        engine::Tweens::Kill(&tr);
        engine::DOLocalMoveX(tr, itemPosArr[slot], sortSeconds);
    }
}

}  // namespace tavorix
