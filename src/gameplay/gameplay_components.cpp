// The behaviours that asset files and layouts may name.
#include "engine/core/game_object.h"
#include "engine/ui/layout.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/extra_coin.h"
#include "gameplay/game_resources.h"
#include "gameplay/touch_logic.h"

namespace tavorix {

// Hands its names over on the first call; the static flag makes later calls return at once, so
// callers need not agree on who registers first.
void RegisterGameplayComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    SceneTemplate::RegisterComponent(
        "Block", [](engine::GameObject* go, const nlohmann::json&) { go->AddComponent<Block>(); });
    SceneTemplate::RegisterComponent("Ball", [](engine::GameObject* go, const nlohmann::json& p) {
        Ball* b = go->AddComponent<Ball>();
        // Just the number 1 picks KID: a missing key or another number gives BALL. A value of an
        // unconvertible type, such as text, makes nlohmann's value() throw.
        b->meshType = p.value("meshType", 0) == 1 ? BallType::KID : BallType::BALL;
    });
    SceneTemplate::RegisterComponent("CameraSetting",
                                     [](engine::GameObject* go, const nlohmann::json& p) {
                                         auto* c = go->AddComponent<CameraSetting>();
                                         c->designField = p.value("designField", 45.0f);
                                         c->scaleField = p.value("scaleField", 54.0f);
                                     });
    // Layouts keep a registry apart from the scene templates', and its builders must return the
    // component they added.
    engine::ui::RegisterLayoutComponent(
        "TouchLogic", [](engine::GameObject* go, const nlohmann::json&,
                         engine::ui::LayoutContext&) { return go->AddComponent<TouchLogic>(); });
    RegisterDressComponents();
}

}  // namespace tavorix
