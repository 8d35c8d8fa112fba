#pragma once
// The coin fly of the menus: ten coins burst out around a start point and fly along a curve into
// a target (the coin counter), each with a chime, the target giving a little bounce.
#include "engine/core/transform.h"

namespace engine {
class GameObject;
}

namespace tavorix {

class CollectCoinsEff {
public:
    static constexpr const char* kCoinResource = "CoinEff/coin";
    static constexpr int coinCount = 10;

    // startPos and endPos are in parent's space. scaleObj may be null.
    static void CollectCoin(engine::GameObject* parent, const engine::Vec3& startPos,
                            const engine::Vec3& endPos, engine::GameObject* scaleObj);
};

}  // namespace tavorix
