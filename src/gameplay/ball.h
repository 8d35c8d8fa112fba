#pragma once
// The player's figure: a rolling ball, or for skins 1008 and up a small running figure. It flies
// from tile to tile so that it touches each tile when that tile's note sounds; the player only
// steers its sideways position. At each touch-down it either hands the landing to the run for
// judging or dies (breaking on a decoy, or falling past the track).
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/render/texture.h"

namespace engine {
class Animator;
class GameObject;
class Material;
class MeshRenderer;
class ParticleSystem;
class TrailRenderer;
}  // namespace engine

namespace tavorix {

class Block;

enum class BallType { BALL = 0, KID = 1 };

class Ball : public engine::Component {
public:
    static constexpr float maxHeight = 0.2f;
    static constexpr float minHeight = -0.05f;
    static constexpr float checkValue = 0.35f;
    static constexpr float perfectRange = 0.07f;
    // Skins from this id on are the running figure; this one wears its accessories.
    static constexpr int kFirstKidSkin = 1008;
    static constexpr int kAccessorySkin = 1009;

    BallType meshType = BallType::BALL;
    bool IsAlive = true;
    float vz = 0.0f;
    // The flight under way: its length and the time since it began, in seconds. The ball's
    // depth and arc are worked out from these each frame rather than summed frame by frame, so
    // a long song (or an endless run's passes) keeps every landing on its note.
    double jumpTime = 0.0;
    bool isJump = false;
    double passTime = 0.0;
    double flightFromZ = 0.0;  // depth where the flight began
    float flightVz = 0.0f;     // speed the flight was planned with
    float defaultHeight = 0.0f;
    float distance = 0.0f;
    float passZlen = 0.0f;
    float targetHeight = 0.0f;
    Block* target = nullptr;
    engine::Vec3 dst{0.0f};
    engine::Vec4 ballColor{1.0f};
    engine::Vec3 ballScale{0.17f, 0.17f, 0.17f};
    engine::GameObject* removeEffect = nullptr;
    engine::Material* removeMaterial = nullptr;
    engine::MeshRenderer* meshRenderer = nullptr;
    engine::Material* material = nullptr;
    engine::TrailRenderer* trail = nullptr;
    engine::ParticleSystem* ballNormalTail = nullptr;
    engine::ParticleSystem* ballFeverTail = nullptr;
    engine::Animator* animator = nullptr;
    engine::Material* bagMaterial = nullptr;
    engine::Material* earphoneMaterial = nullptr;
    engine::Material* glassesMaterial = nullptr;
    std::vector<engine::GameObject*> kidTrails;
    bool isRunLeft = true;

    // Found at creation: the figure's "man" parts, or the ball's body, trail and tails.
    void Awake() override;
    void Update() override;

    void Init(float gameSpeed, int ballSkinId);
    void InitSpeedOnly(float gameSpeed);
    void SetKidModel(int id);
    void JumpTo(Block* target);
    void ChangeBallColor(const engine::Vec4& ballColor, const engine::Vec4& trailColor,
                         const std::shared_ptr<engine::Texture>& ballTexture);
    void BallResurrect();
    void BallPlayFever(bool isFever);
    void KidFinish();

    // One frame of flight (Update calls it with the frame time while the run plays).
    void Fly(double dt);

    // Flights shorter than 0.8 beat are short: a lower arc over half a beat's travel.
    static bool IsShortFlight(double jumpTime, float songBpm) {
        return jumpTime < 60.0 / double(songBpm) * 0.8;
    }
    // Seconds of the arc's own motion after passTime of a flight of jumpTime whose arc lasts
    // arcTime: a flight longer than its arc rises for half the arc, hovers at the top, and comes
    // down in the last half; a shorter one runs along the arc all the way. Past the flight's
    // end the arc runs on (a ball that missed its tile falls along it).
    static double ArcProgress(double passTime, double jumpTime, double arcTime) {
        if (jumpTime <= arcTime) return passTime;
        const double half = arcTime / 2.0;
        return std::min(passTime, half) + std::max(0.0, passTime - (jumpTime - half));
    }
    // Height above defaultHeight after passZlen of an arc of length distance and apex height.
    static float ArcHeight(float passZlen, float distance, float apex) {
        const float f = passZlen / distance;
        return 4.0f * apex * f * (1.0f - f);
    }

private:
    engine::GameObject* Man() const;
    void Land();
    void Die();
    void SetBodyVisible(bool visible);
};

// Adapts the game camera's vertical field of view to the shape of the screen: designField at
// 16:9, scaleField at 20:9, on a straight line through the two. A screen wider than 16:9 portrait
// (a tablet, a landscape window) keeps designField: the interface keeps the portrait frame
// there, and the scene shows the same height and widens at the sides (the line would narrow the
// view until the ball falls off the bottom).
class CameraSetting : public engine::Component {
public:
    float designField = 45.0f;
    float scaleField = 54.0f;

    void Start() override;
    static float FieldOfView(float designField, float scaleField, float aspect);
};

}  // namespace tavorix
