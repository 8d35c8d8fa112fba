#pragma once
// The autoplay bot: it plays a run through the same drag input a player uses (pointer events
// pushed into engine::Input and routed to the steering area), never by moving the ball itself.
//   perfect    every landing within the perfect range
//   human      a seeded spread: mostly perfect landings, the rest plain ones
//   miss-at:K  like perfect, but misses the K-th landing (a colour-change tile cannot be missed,
//              so a K-th landing on one moves the miss to the next tile)
//   miss-at:K,M  misses the K-th landing and, after a revive, the M-th one (M above K)
#include <cstdint>
#include <string>

#include "engine/core/transform.h"

namespace tavorix {

class Block;
class GameManager;

struct BotMode {
    enum class Kind { Perfect, Human, MissAt };
    Kind kind = Kind::Perfect;
    int missAt = 0;       // MissAt: the landing (1-based) to miss
    int missAgainAt = 0;  // MissAt: a later landing to miss as well (0: none)

    // "perfect", "human", "miss-at:K" or "miss-at:K,M" (K a whole number from 1, M above K);
    // throws std::invalid_argument with a message naming the text otherwise.
    static BotMode Parse(const std::string& text);
    std::string Name() const;
};

class AutoplayBot {
public:
    AutoplayBot(BotMode mode, uint64_t seed);

    // Call once after every frame: looks at the run and pushes the next frame's pointer input.
    void AfterFrame();

    int flights() const { return flights_; }  // landings aimed at so far (misses included)
    bool missDone() const { return missDone_; }

    // Where a sliding tile will stand after `steps` frames of dt (fractions step part of the way).
    static float PredictTileX(const Block& tile, float steps, float dt);

private:
    enum class Finger { Up, Pressed, Dragging };
    uint64_t NextRandom();
    float Random01();
    void PressToStart();
    void Steer(GameManager& gm);
    float PixelsPerWorldUnit() const;

    BotMode mode_;
    uint64_t state_;
    Finger finger_ = Finger::Up;
    engine::Vec2 pos_{0.0f};
    int lastTargetIndex_ = -1;
    int flights_ = 0;
    float aimOffset_ = 0.0f;
    bool missThisFlight_ = false;
    bool missDone_ = false;
    bool missAgainDone_ = false;
};

}  // namespace tavorix
