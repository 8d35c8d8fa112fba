/*
 * Shifts what is drawn by way of two frame hooks that share one Moved record. At the end of a
 * frame the first hook saves the true positions, asks BallDrawnAt for the shifted one and moves
 * ball and camera rig. Before the next update the second hook puts the saved positions back. The
 * flag in the record ties the pair together, so a frame that moved nothing restores nothing.
 */
#include "gameplay/visual_offset.h"

#include <algorithm>
#include <memory>

#include "engine/app/app.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "gameplay/ball.h"
#include "gameplay/game_manager.h"
#include "ui/set_panel.h"

namespace tavorix {

engine::Vec3 BallDrawnAt(const Ball& ball, double seconds) {
    engine::Vec3 p = ball.transform().localPosition();
    if (!ball.isJump || ball.jumpTime <= 0.0) return p;
    // The speed noted for the flight wins over the ball's current one when it is set.
    const double speed = double(ball.flightVz > 0.0f ? ball.flightVz : ball.vz);
    if (speed <= 0.0) return p;
    // Clamped to the flight: with passTime 0.30, seconds 0.05 and jumpTime 0.32, t is 0.32, not
    // 0.35.
    const double t = std::clamp(ball.passTime + seconds, 0.0, ball.jumpTime);
    // Height follows the eased ArcProgress, while z below advances evenly with t, so the two need
    // separate values. x stays as it is.
    const double zlen = Ball::ArcProgress(t, ball.jumpTime, double(ball.distance) / speed) * speed;
    p.y = ball.defaultHeight + Ball::ArcHeight(float(zlen), ball.distance, ball.targetHeight);
    p.z = float(ball.flightFromZ + t * speed);
    return p;
}

namespace {
struct Moved {
    engine::Ref<Ball> ball;
    engine::Vec3 ballAt{0.0f};
    engine::Ref<engine::GameObject> rig;
    engine::Vec3 rigAt{0.0f};
    bool moved = false;
};
}  // namespace

void InstallVisualOffset(GameManager& owner) {
    auto state = std::make_shared<Moved>();
    auto& world = engine::World::Get();
    const engine::Ref<GameManager> self(&owner);
    // Both hooks go with their run controller (a scene built again makes its own).
    auto ids = std::make_shared<std::pair<int, int>>(-1, -1);
    // The ids are shared because this lambda is made before AddFrameHook has returned them; it
    // reads them only when it runs.
    auto gone = [self, ids] {
        if (self.Get()) return false;
        engine::World::Get().RemoveFrameHook(ids->first);
        engine::World::Get().RemoveFrameHook(ids->second);
        return true;
    };
    // After the frame's own work (the recording has noted the frame) and before it is drawn.
    ids->first = world.AddFrameHook(engine::FramePhase::EndOfFrame, [state, self, gone] {
        // Cleared before the early returns, so a skipped frame leaves the restoring hook nothing
        // to do.
        state->moved = false;
        if (gone() || engine::App::IsHeadless()) return;
        GameManager* gm = self.Get();
        const int ms = SetPanel::VisualOffsetMs();
        if (ms == 0 || !gm->ball || !gm->IsPlay() || !gm->ball->isJump) return;
        Ball* ball = gm->ball;
        state->ball = ball;
        state->ballAt = ball->transform().localPosition();
        const engine::Vec3 drawn = BallDrawnAt(*ball, ms / 1000.0);
        ball->transform().SetLocalPosition(drawn);
        if (engine::GameObject* rig = gm->bgCamera) {
            state->rig = rig;
            state->rigAt = rig->transform().position();
            engine::Vec3 r = state->rigAt;
            // The rig takes only the ball's forward shift, so the view does not bob with the
            // changed height.
            r.z += drawn.z - state->ballAt.z;
            rig->transform().SetPosition(r);
        }
        state->moved = true;
    });
    // Back where the run has them before anything of the next frame looks.
    ids->second = world.AddFrameHook(engine::FramePhase::BeforeUpdate, [state] {
        if (!state->moved) return;
        state->moved = false;
        // Looked up again through the reference, as the ball may have been destroyed since it was
        // moved.
        if (Ball* b = state->ball.Get()) b->transform().SetLocalPosition(state->ballAt);
        if (engine::GameObject* r = state->rig.Get()) r->transform().SetPosition(state->rigAt);
    });
}

}  // namespace tavorix
