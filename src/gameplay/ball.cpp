/*
 * Moves the player's figure along the track. JumpTo plans a flight to the next tile, Update runs
 * Fly while the run plays, and Fly places the figure from the time elapsed, then at touch-down
 * calls either GameManager::JumpEnd or Die. Init has to come before the first JumpTo, because it
 * sets the speed and the resting height that the flight is planned from. The ball and the running
 * figure share this path but differ in the parts, animation and effects they use. CameraSetting,
 * at the end, fits the camera's view to the screen once at start.
 */
#include "gameplay/ball.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/random.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/trail_renderer.h"
#include "engine/tween/tween.h"
#include "events/event_manager.h"
#include "gameplay/block.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_manager.h"

namespace tavorix {
namespace {

// Null when the root, the child or its renderer is missing; ChangeBallColor skips materials that
// were not found.
engine::Material* OwnMaterial(engine::GameObject* root, const char* path) {
    engine::GameObject* go = root ? root->Find(path) : nullptr;
    auto* r = go ? go->GetComponent<engine::MeshRenderer>() : nullptr;
    return r ? &r->material() : nullptr;
}

engine::ParticleSystem* ChildEffect(engine::GameObject* root, const char* name) {
    engine::GameObject* go = root->Find(name);
    return go ? go->GetComponent<engine::ParticleSystem>() : nullptr;
}

}  // namespace

engine::GameObject* Ball::Man() const {
    return gameObject()->Find("man");
}

// Only the parts of the current meshType are looked up. The other kind's pointers stay null, which
// is why later methods test them before use.
void Ball::Awake() {
    engine::GameObject* go = gameObject();
    if (meshType == BallType::KID) {
        engine::GameObject* man = Man();
        if (man) {
            animator = man->GetComponent<engine::Animator>();
            if (auto* r = man->GetComponentInChildren<engine::MeshRenderer>(true)) {
                meshRenderer = r;
                material = &r->material();
            }
        }
        bagMaterial = OwnMaterial(go, "man/animation/Bip001/man_bag");
        earphoneMaterial = OwnMaterial(go, "man/animation/man_earphone");
        glassesMaterial = OwnMaterial(go, "man/animation/man_glasses");
        if (engine::GameObject* trails = go->Find("kidTrails"))
            for (auto& child : trails->children()) kidTrails.push_back(child.get());
    } else {
        // With a separate body, Fly turns only that child; otherwise the whole object rolls.
        engine::GameObject* body = go->Find("body");
        meshRenderer = body ? body->GetComponent<engine::MeshRenderer>()
                            : go->GetComponent<engine::MeshRenderer>();
        if (meshRenderer) material = &meshRenderer->material();
        trail = go->GetComponentInChildren<engine::TrailRenderer>(true);
        ballNormalTail = ChildEffect(go, "normalTail");
        ballFeverTail = ChildEffect(go, "feverTail");
        removeEffect = go->Find("removeEffect");
        if (removeEffect)
            if (auto* r = removeEffect->GetComponentInChildren<engine::MeshRenderer>(true))
                removeMaterial = &r->material();
    }
}

void Ball::Init(float gameSpeed, int ballSkinId) {
    InitSpeedOnly(gameSpeed);
    // The present height becomes the base of every arc, so call this with the figure at rest, not
    // in mid-flight.
    defaultHeight = transform().localPosition().y;
    if (meshType == BallType::KID) {
        SetKidModel(ballSkinId);
        if (animator) animator->Play("idle");
    } else {
        SetBodyVisible(true);
        if (removeEffect) removeEffect->SetActive(false);
    }
}

// Changes vz alone: a flight under way keeps the speed stored in flightVz and still arrives on
// time.
void Ball::InitSpeedOnly(float gameSpeed) {
    GameManager* gm = GameManager::Instance();
    vz = (gm ? gm->songSpeed : 1.0f) * gameSpeed;
}

void Ball::SetKidModel(int id) {
    const bool show = id == kAccessorySkin;
    for (const char* path : {"man/animation/Bip001/man_bag", "man/animation/man_earphone",
                             "man/animation/man_glasses"})
        if (engine::GameObject* part = gameObject()->Find(path)) part->SetActive(show);
}

void Ball::SetBodyVisible(bool visible) {
    if (meshRenderer) meshRenderer->SetEnabled(visible);
}

// Ignored while a flight is under way or the run is not playing. The flight time is depth over
// speed, so vz must not be zero: a tile 3 units ahead at speed 6 takes 0.5 s.
void Ball::JumpTo(Block* next) {
    GameManager* gm = GameManager::Instance();
    if (isJump || !next || !gm || !gm->IsPlay()) return;
    engine::Transform& tr = transform();
    flightFromZ = double(tr.localPosition().z);
    flightVz = vz;
    jumpTime = (double(next->transform().localPosition().z) - flightFromZ) / double(vz);
    target = next;
    dst = next->transform().localPosition();
    passTime = 0.0;
    isJump = true;

    const float bpm = gm->CurrentSong() ? gm->CurrentSong()->SongBPM : 120.0f;
    const bool isShort = IsShortFlight(jumpTime, bpm);
    if (meshType == BallType::KID) {
        if (animator) {
            // Flights between 0.9 and 4 seconds get one of three jumps; the others use a running
            // step, left and right in turn.
            if (jumpTime > 0.9f && jumpTime < 4.0f) {
                animator->Play("jump" + std::to_string(engine::Random::RangeInclusive(1, 3)));
            } else {
                animator->Play(isRunLeft ? "runL" : "runR");
                isRunLeft = !isRunLeft;
            }
            // Fits one second of animation to the flight: 0.5 s plays at double speed.
            animator->speed = float(1.0 / jumpTime);
        }
    } else {
        tr.SetLocalScale(ballScale);
        // A tween left from the last flight would fight the new one over the scale.
        engine::Tweens::Kill(&tr);
        const float half = float(jumpTime / 2.0);
        engine::Transform* trp = &tr;
        const engine::Vec3 rest = ballScale;
        // Swells for the first half of the flight and shrinks back in the second. The callback
        // runs after this method has returned, so it holds copies of the locals and a pointer to
        // the transform.
        engine::DOScale(tr, ballScale * (isShort ? 1.1f : 1.2f), half)
            ->OnComplete([trp, rest, half] { engine::DOScale(*trp, rest, half); });
    }
    passZlen = 0.0f;
    // Arc length in depth: at 120 BPM and game speed 4, a short flight gets 1 unit and a long one
    // 2.
    distance = (isShort ? 0.25f : 0.5f) * gm->GameSpeed() * 120.0f / bpm;
    // Fly adds defaultHeight back, so the top of the arc sits at minHeight or maxHeight whatever
    // the resting height is.
    targetHeight = (isShort ? minHeight : maxHeight) - defaultHeight;
}

// While the run is not playing passTime stands still, so a paused flight resumes where it stopped.
void Ball::Update() {
    GameManager* gm = GameManager::Instance();
    if (isJump && gm && gm->IsPlay()) Fly(engine::Time::deltaTimeAsDouble());
}

void Ball::Fly(double dt) {
    GameManager* gm = GameManager::Instance();
    engine::Transform& tr = transform();
    engine::Vec3 p = tr.localPosition();
    passTime += dt;
    const double speed = double(flightVz > 0.0f ? flightVz : vz);
    const double arcTime = double(distance) / speed;
    // With a flight of 1 s and an arc of 0.5 s, the ball rises until 0.25 s, hovers until 0.75 s
    // and is down at 1 s.
    passZlen = float(ArcProgress(passTime, jumpTime, arcTime) * speed);
    p.y = defaultHeight + ArcHeight(passZlen, distance, targetHeight);
    if (meshType == BallType::BALL && gm) {
        const float bpm = gm->CurrentSong() ? gm->CurrentSong()->SongBPM : 120.0f;
        // A fixed turn per frame, as the ball has always rolled.
        engine::GameObject* spinner = meshRenderer ? meshRenderer->gameObject() : gameObject();
        spinner->transform().Rotate(engine::Vec3(-2.0f * bpm / 128.0f * gm->songSpeed, 0, 0));
    }
    // The last frame may carry the ball slightly past the tile. JumpTo measures from the actual
    // depth, so the excess does not add up over flights.
    p.z = float(flightFromZ + passTime * speed);
    tr.SetLocalPosition(p);
    // Follows a sliding tile, so the landing is judged against where it stands now; once the tile
    // is gone the last position holds.
    if (target && target->IsAlive()) dst = target->transform().localPosition();
    // A ball that missed keeps flying for a while, and the IsAlive test stops it from dying again
    // each frame.
    if (passTime >= jumpTime && IsAlive) {
        const float dx = std::abs(p.x - dst.x);
        // An offset of 0.05 passes 0 to JumpEnd, 0.2 passes 1, and 0.4 means death unless the tile
        // changes colour, which accepts any offset.
        if (dx < checkValue || (target && target->IsChangeColorBlock)) {
            // Cleared before JumpEnd, since a JumpTo made from inside it would otherwise be
            // ignored.
            isJump = false;
            Block* landed = target;
            if (gm) gm->JumpEnd(landed, dx <= perfectRange ? 0 : 1);
        } else {
            Die();
        }
    }
}

void Ball::Die() {
    IsAlive = false;
    const float x = transform().localPosition().x;
    // BrokenIndex 2 counts as a decoy across the whole width, 1 only within checkValue of
    // brokenPosX.
    const bool onDecoy =
        target && (target->BrokenIndex == 2 ||
                   (target->BrokenIndex == 1 && std::abs(x - target->brokenPosX) < checkValue));
    if (onDecoy) {
        if (meshType == BallType::BALL) {
            SetBodyVisible(false);
            if (removeEffect) {
                removeEffect->SetActive(true);
                if (removeMaterial) removeMaterial->baseColor = ballColor;
                for (auto* ps : removeEffect->GetComponentsInChildren<engine::ParticleSystem>(true))
                    ps->Play(false);
            }
        } else {
            if (EffectManager* fx = EffectManager::Instance())
                fx->PlayKidDeathEffect(transform().position());
            if (engine::GameObject* man = Man()) man->SetActive(false);
        }
        isJump = false;
    } else {
        // Leaves the flight running for half a second so that Fly carries the ball on down below
        // the track.
        Invoke([this] { isJump = false; }, 0.5f);
    }
    // Sent last, so listeners already find IsAlive false.
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Death, this);
}

void Ball::ChangeBallColor(const engine::Vec4& newBallColor, const engine::Vec4& trailColor,
                           const std::shared_ptr<engine::Texture>& ballTexture) {
    // Kept for Die, which tints the break-up effect with it.
    ballColor = newBallColor;
    if (material) material->SetTexture("_BaseMap", ballTexture);
    if (meshType == BallType::KID) {
        for (engine::Material* m : {bagMaterial, earphoneMaterial, glassesMaterial})
            if (m) m->SetTexture("_BaseMap", ballTexture);
        return;
    }
    if (!trail) return;
    // Only the gradient's first colour changes, and the conversion to Vec3 drops the alpha.
    trail->colorGradient.SetFirstColor(engine::Vec3(trailColor));
}

// Brings back what Die hid and resets the animator speed, which JumpTo had fitted to the last
// flight.
void Ball::BallResurrect() {
    IsAlive = true;
    if (meshType == BallType::KID) {
        if (engine::GameObject* man = Man()) man->SetActive(true);
        if (animator) {
            animator->speed = 1.0f;
            animator->Play("idle");
        }
    } else {
        SetBodyVisible(true);
        if (removeEffect) removeEffect->SetActive(false);
    }
}

void Ball::BallPlayFever(bool isFever) {
    if (!ballNormalTail || !ballFeverTail) return;
    if (isFever) {
        ballFeverTail->Play();
        ballNormalTail->Stop();
    } else {
        ballNormalTail->Play();
        ballFeverTail->Stop();
    }
}

void Ball::KidFinish() {
    if (animator) {
        animator->speed = 1.0f;
        animator->Play("finish");
    }
    for (engine::GameObject* t : kidTrails) t->SetActive(true);
}

// Here aspect is height over width, and 4/9 is the step from 16:9 to 20:9. With 45 and 54, an 18:9
// screen lies halfway and gets 49.5; beyond 20:9 the line runs on past scaleField.
float CameraSetting::FieldOfView(float design, float scale, float aspect) {
    aspect = std::max(aspect, 16.0f / 9.0f);
    return design + (scale - design) * (aspect - 16.0f / 9.0f) / (4.0f / 9.0f);
}

void CameraSetting::Start() {
    auto* cam = gameObject()->GetComponent<engine::Camera>();
    if (!cam || engine::Screen::width() <= 0) return;
    const float a = float(engine::Screen::height()) / float(engine::Screen::width());
    cam->fieldOfView = FieldOfView(designField, scaleField, a);
}

}  // namespace tavorix
