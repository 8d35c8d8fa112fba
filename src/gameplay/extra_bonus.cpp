/*
 * Books a bonus coin with the run's judge on every GetCoin event and shows the new total until
 * Update() has counted showTime.
 */
#include "gameplay/extra_bonus.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/ui/graphic.h"
#include "events/event_manager.h"
#include "gameplay/game_manager.h"

namespace tavorix {

void ExtraBonus::Awake() {
    if (!text)
        if (engine::GameObject* t = gameObject()->Find("Text"))
            text = t->GetComponent<engine::ui::Text>();
    GameSceneBus::Instance().AddListener(GameSceneEvent::GetCoin, this,
                                         [this](engine::Component*) { OnGetCoin(); });
    // Expired: whatever shows the run interface, the counter only stays up after a coin.
    timer_ = showTime;
    gameObject()->SetActive(false);
}

void ExtraBonus::OnGetCoin() {
    // Restarts the wait: a second coin 0.8 s after the first keeps the counter up until about 1.8
    // s.
    timer_ = 0.0f;
    gameObject()->SetActive(true);
    GameManager* gm = GameManager::Instance();
    // Without a run controller the counter still appears, but with its old text.
    if (!gm) return;
    // Booked before the count is read, so the text includes this coin.
    gm->judge.AddExtraBonusCoin();
    if (text) text->SetText(std::to_string(gm->judge.ExtraCoinNum()));
}

void ExtraBonus::Update() {
    timer_ += engine::Time::deltaTime();
    if (timer_ >= showTime) gameObject()->SetActive(false);
}

}  // namespace tavorix
