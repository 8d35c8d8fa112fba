/*
 * Plays a run by pushing pointer events into engine::Input, one step per call of AfterFrame. While
 * the run waits, successive calls put the finger down, move it past the drag threshold and, if
 * that started nothing, lift it again. Once play is on and the finger is dragging, Steer predicts
 * where the target tile will be at touch-down and moves the finger by the matching number of
 * pixels. The aim offset and miss flags are set once per flight and kept between frames.
 */
#include "gameplay/autoplay.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/row_reader.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/event_system.h"
#include "gameplay/ball.h"
#include "gameplay/block.h"
#include "gameplay/game_manager.h"
#include "gameplay/touch_logic.h"
#include "player/player_local_data.h"

namespace tavorix {
namespace {

TouchLogic* FindTouchLogic() {
    engine::Scene* scene = engine::SceneManager::ActiveScene();
    if (!scene) return nullptr;
    engine::GameObject* canvas = scene->Find("Canvas");
    return canvas ? canvas->GetComponentInChildren<TouchLogic>(true) : nullptr;
}

}  // namespace

// "miss-at:3,7" gives missAt 3 and missAgainAt 7, while "miss-at:0" and "miss-at:5,5" both throw.
BotMode BotMode::Parse(const std::string& text) {
    BotMode m;
    if (text == "perfect") return m;
    if (text == "human") {
        m.kind = Kind::Human;
        return m;
    }
    const std::string prefix = "miss-at:";
    if (text.rfind(prefix, 0) == 0) {
        const std::string rest = text.substr(prefix.size());
        const size_t comma = rest.find(',');
        int32_t k = 0, again = 0;
        const bool first = ParseInt32(rest.substr(0, comma), k) && k >= 1;
        // Without a comma, again stays 0, which Name and Steer read as no second miss.
        const bool second =
            comma == std::string::npos || (ParseInt32(rest.substr(comma + 1), again) && again > k);
        if (first && second) {
            m.kind = Kind::MissAt;
            m.missAt = k;
            m.missAgainAt = again;
            return m;
        }
    }
    throw std::invalid_argument(
        "unknown bot \"" + text +
        "\" (expected perfect, human, miss-at:K with K from 1 or miss-at:K,M with M above K)");
}

std::string BotMode::Name() const {
    switch (kind) {
        case Kind::Human:
            return "human";
        case Kind::MissAt:
            return "miss-at:" + std::to_string(missAt) +
                   (missAgainAt > 0 ? "," + std::to_string(missAgainAt) : "");
        default:
            return "perfect";
    }
}

// The multiplication spreads neighbouring seeds far apart; unsigned arithmetic wraps, so any seed
// is valid.
AutoplayBot::AutoplayBot(BotMode mode, uint64_t seed)
    : mode_(mode), state_(seed * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull) {}

uint64_t AutoplayBot::NextRandom() {
    // splitmix64: the bot keeps its own numbers so that the game's generator (and so the
    // track) is the same whichever bot plays.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The shift leaves 24 bits, which a float holds exactly, so the result can be 0 but never rounds
// up to 1.
float AutoplayBot::Random01() {
    return float(NextRandom() >> 40) / float(1u << 24);
}

// Works on copies of the tile's position and direction, so the tile itself is untouched. The
// direction is settled before each step, so x may pass the limit by up to one step before turning.
// Away from the limits, 2.5 steps at Speed 1 and dt 0.1 moving right add 0.1, 0.1 and 0.05.
float AutoplayBot::PredictTileX(const Block& tile, float steps, float dt) {
    float x = tile.transform().localPosition().x;
    bool flag = tile.moveFlag;
    if (tile.Speed == 0.0f) return x;
    for (float left = steps; left > 0.0f; left -= 1.0f) {
        const float part = std::min(left, 1.0f);
        if (x <= -Block::kSideLimit) flag = true;
        float dir;
        if (x >= Block::kSideLimit) {
            flag = false;
            dir = -1.0f;
        } else {
            dir = flag ? 1.0f : -1.0f;
        }
        x += dir * tile.Speed * dt * part;
    }
    return x;
}

// Measures how far 100 pixels reach in the world and inverts it: 0.5 units gives 200 pixels per
// unit. With no steering area, or a reach too small to divide by, it falls back to 1.
float AutoplayBot::PixelsPerWorldUnit() const {
    TouchLogic* touch = FindTouchLogic();
    if (!touch) return 1.0f;
    const float w =
        touch->WorldX(engine::Vec2(100.0f, 0.0f)) - touch->WorldX(engine::Vec2(0.0f, 0.0f));
    return std::abs(w) > 1e-6f ? 100.0f / w : 1.0f;
}

void AutoplayBot::PressToStart() {
    switch (finger_) {
        case Finger::Up:
            pos_ = engine::Vec2(float(engine::Screen::width()) * 0.5f,
                                float(engine::Screen::height()) * 0.78f);
            engine::Input::PushPointerDown(0, pos_.x, pos_.y);
            finger_ = Finger::Pressed;
            break;
        case Finger::Pressed:
            // Past the drag threshold: the steering area sees a drag begin.
            pos_.x += engine::ui::EventSystem::dragThreshold + 4.0f;
            engine::Input::PushPointerMove(0, pos_.x, pos_.y);
            finger_ = Finger::Dragging;
            break;
        case Finger::Dragging:
            // A drag that did not start the run (paused, or waiting after a revive): lift and
            // press again, as a player would.
            engine::Input::PushPointerUp(0, pos_.x, pos_.y);
            finger_ = Finger::Up;
            break;
    }
}

void AutoplayBot::AfterFrame() {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->ball || gm->runOver != GameManager::RunOver::None) return;
    const bool runShown = gm->gameCanvas && gm->gameCanvas->activeInHierarchy();
    // The window forgot the finger (a focus loss lets go of everything held): the bot's finger
    // is up too, or its moves would go on adding up to a point far off the screen.
    if (finger_ != Finger::Up && !engine::Input::GetMouseButton(0)) finger_ = Finger::Up;
    if (!gm->IsPlay()) {
        if (runShown && gm->IsCanTouch()) PressToStart();
        return;
    }
    // Steer needs a drag under way, so a finger that is only pressed when play begins is first
    // moved past the threshold.
    if (finger_ == Finger::Pressed) {
        PressToStart();
        return;
    }
    if (finger_ == Finger::Dragging) Steer(*gm);
}

void AutoplayBot::Steer(GameManager& gm) {
    Ball& ball = *gm.ball;
    if (!ball.IsAlive || gm.jumpIndex >= int(gm.track.normalBlocks.size())) return;
    Block* target =
        ball.isJump && ball.target ? ball.target : gm.track.normalBlocks[size_t(gm.jumpIndex)];
    if (!target) return;

    // A new jumpIndex marks a new flight. The offset is drawn only here, so the aim does not
    // jitter from frame to frame.
    if (gm.jumpIndex != lastTargetIndex_) {
        lastTargetIndex_ = gm.jumpIndex;
        ++flights_;
        aimOffset_ = 0.0f;
        missThisFlight_ = false;
        if (mode_.kind == BotMode::Kind::Human) {
            // Seven flights in ten stay within 0.05 of the tile, inside Ball::perfectRange (0.07).
            // The others land 0.1 to 0.3 off, outside it but still under Ball::checkValue (0.35).
            if (Random01() < 0.7f) {
                aimOffset_ = (Random01() * 2.0f - 1.0f) * 0.05f;
            } else {
                aimOffset_ = (0.1f + Random01() * 0.2f) * (Random01() < 0.5f ? -1.0f : 1.0f);
            }
        }
    }
    // The test is "at least" rather than "equal", so a colour-change tile at the chosen landing
    // passes the miss on to a later one; missDone_ keeps it from happening twice.
    if (mode_.kind == BotMode::Kind::MissAt && !missDone_ && flights_ >= mode_.missAt &&
        !target->IsChangeColorBlock && !missThisFlight_) {
        missThisFlight_ = true;
        missDone_ = true;
    } else if (mode_.kind == BotMode::Kind::MissAt && missDone_ && !missAgainDone_ &&
               mode_.missAgainAt > 0 && flights_ >= mode_.missAgainAt &&
               !target->IsChangeColorBlock && !missThisFlight_) {
        missThisFlight_ = true;
        missAgainDone_ = true;
    }

    const float dt = engine::Time::deltaTime() > 0.0f ? engine::Time::deltaTime() : 1.0f / 60.0f;
    float steps = 0.0f;
    // On the ground steps stays 0 and the tile's present place is the aim. In flight, 0.05 s left
    // at dt 0.02 is 2.5 frames, rounded up to 3, less a half: 2.5 steps.
    if (ball.isJump)
        steps =
            std::max(0.0f, float(std::ceil((ball.jumpTime - ball.passTime) / double(dt))) - 0.5f);
    float aim = PredictTileX(*target, steps, dt) + aimOffset_;
    // Aims across the centre from the tile: one at 0.2 gives -0.7, which is 0.9 away before the
    // clamp.
    if (missThisFlight_) aim = target->transform().localPosition().x >= 0.0f ? -0.7f : 0.7f;
    aim = std::clamp(aim, -TouchLogic::kBallLimit, TouchLogic::kBallLimit);

    const float ballX = ball.transform().localPosition().x;
    // Undoes the steering gain: at sensitivity 1 the finger travels as far as the ball, at 0 twice
    // as far.
    const float fingerWorld = (aim - ballX) / (0.5f * (1.0f + PlayerLocalData::Sensitivity()));
    const float px = fingerWorld * PixelsPerWorldUnit();
    if (std::abs(px) < 1e-4f) return;
    pos_.x += px;
    engine::Input::PushPointerMove(0, pos_.x, pos_.y);
}

}  // namespace tavorix
