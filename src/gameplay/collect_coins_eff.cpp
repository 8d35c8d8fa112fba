/*
 * Launches a staggered burst of coins, each a layout object driven by its own tween sequence:
 * wait, pop up, hop, wait again, then fly to the end point. CollectCoin returns at once; the
 * sound, the bounce of the target and the removal of the coin happen later in the callback that
 * closes each sequence.
 */
#include "gameplay/collect_coins_eff.h"

#include <vector>

#include "data/music_name.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/tween/tween.h"
#include "engine/ui/layout.h"
#include "player/audio_manager.h"

namespace tavorix {

void CollectCoinsEff::CollectCoin(engine::GameObject* parent, const engine::Vec3& startPos,
                                  const engine::Vec3& endPos, engine::GameObject* scaleObj) {
    if (!parent) {
        engine::LogError("CollectCoinsEff: no parent for the coins");
        return;
    }
    // The target may be destroyed while coins are still in the air, so the callback asks this
    // reference for it instead of holding the raw pointer.
    const engine::Ref<engine::GameObject> target(scaleObj);
    const engine::Transform& space = parent->transform();
    for (int i = 0; i < coinCount; ++i) {
        const engine::Vec3 start =
            startPos + engine::Vec3(float(engine::Random::RangeInclusive(-100, 99)),
                                    float(engine::Random::RangeInclusive(-40, 39)), 0.0f);
        engine::GameObject* coin = nullptr;
        try {
            coin = engine::ui::LoadLayout(kCoinResource, parent);
        } catch (const engine::ui::LayoutError& e) {
            engine::LogErrorF("CollectCoinsEff: ", e.what());
            // Gives up on the rest, as they would load the same layout; coins already launched fly
            // on.
            return;
        }
        engine::Transform& tr = coin->transform();
        tr.SetLocalPosition(start);
        // Keeps the coin invisible through its first wait, until the pop scales it up.
        tr.SetLocalScale(engine::Vec3(0.0f));

        const float rise = endPos.y - start.y;
        std::vector<engine::Vec3> path = {
            space.TransformPoint(engine::Vec3(endPos.x - 10.0f, rise * 0.6f, endPos.z)),
            space.TransformPoint(engine::Vec3(endPos.x - 10.0f, rise * 0.9f, endPos.z)),
            space.TransformPoint(endPos)};

        // Used twice, so the gap doubles on the way: coin 0 lands after 0.8 s and coin 9 after
        // 0.18 + 0.4 + 0.18 + 0.4 = 1.16 s, which puts landings 0.04 s apart.
        const float wait = 0.02f * float(i);
        auto seq = engine::Sequence::Create();
        seq->SetLink(coin);
        seq->AppendInterval(wait)
            ->Append(engine::DOScale(tr, 1.0f, 0.2f)->SetEase(engine::Ease::OutBack))
            ->Append(engine::DOLocalMoveY(tr, 10.0f, 0.2f)
                         ->SetRelative()
                         ->SetEase(engine::Ease::OutBack))
            ->AppendInterval(wait)
            ->Append(engine::DOPath(tr, path, 0.4f, engine::PathType::CatmullRom, 10)
                         ->SetEase(engine::Ease::InSine))
            ->AppendCallback([coin, target] {
                AudioManager::Instance()->PlaySound(MusicName::getgold);
                if (engine::GameObject* s = target.Get()) {
                    // Landings come faster than the 0.2 s bounce lasts, so the running bounce is
                    // stopped and the scale set back to 0.8 before a new one starts.
                    engine::Tweens::Kill(&s->transform());
                    s->transform().SetLocalScale(engine::Vec3(0.8f));
                    engine::DOScale(s->transform(), 1.0f, 0.2f)->SetEase(engine::Ease::OutBack);
                }
                // Last: the sequence is linked to the coin and ends with it.
                engine::Destroy(coin);
            });
    }
}

}  // namespace tavorix
