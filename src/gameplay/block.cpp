/*
 * Gives a track tile its landing data, its star or crown and its sideways slide. InitBlock can run
 * again on the same tile: it overwrites the landing data and hides an old star before PrepareStar
 * shows or creates one. The child objects it finds or makes are kept for the next use.
 */
#include "gameplay/block.h"

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"

namespace tavorix {

// Any index other than 1 or 2 falls back to the first group instead of failing.
const BlockColor::Group& BlockColor::ColorsGroup(int groupIndex) const {
    switch (groupIndex) {
        case 1:
            return colorsGroup2;
        case 2:
            return colorsGroup3;
        default:
            return colorsGroup1;
    }
}

const BallColor::Group& BallColor::ColorsGroup(int groupIndex) const {
    switch (groupIndex) {
        case 1:
            return colorsGroup2;
        case 2:
            return colorsGroup3;
        default:
            return colorsGroup1;
    }
}

void Block::InitBlock(NoteType noteType, ColorType color, float moveSpeed, bool isChangeColor,
                      int brokenIndex) {
    Type = noteType;
    Speed = moveSpeed;
    BallColor = color;
    IsChangeColorBlock = isChangeColor;
    BrokenIndex = brokenIndex;
    if (IsChangeColorBlock && !longTapEffect) {
        if (engine::GameObject* fx = gameObject()->Find("TapEffectLong"))
            longTapEffect = fx->GetComponent<engine::ParticleSystem>();
    }
    // A reused tile may still show the star of its last use, so it is hidden before the type is
    // looked at.
    if (star && star->activeSelf()) star->SetActive(false);
    if (Type != NoteType::Star) return;
    PrepareStar();
}

void Block::PrepareStar() {
    GameManager* gm = GameManager::Instance();
    GameResources* assets = gm ? gm->gameAssets : nullptr;
    if (star) {
        star->SetActive(true);
    } else {
        if (!assets || !assets->starTemplate) return;
        star = assets->starTemplate->Instantiate(gameObject());
        star->SetName("star");
        meshFilter = star->GetComponentInChildren<engine::MeshRenderer>(true);
    }
    if (!meshFilter || !assets) return;
    // gm cannot be null here, because assets is only set through it.
    const int count = gm->judge.Star();
    // Counts of 5, 8 and 11 give a crown; 2 also leaves remainder 2 but is not above 3, so it
    // gives a star.
    if (count > 3 && count % 3 == 2) {
        meshFilter->SetMesh(assets->crownMesh);
    } else if (meshFilter->mesh() != assets->starMesh) {
        meshFilter->SetMesh(assets->starMesh);
    } else {
        // The star mesh is already in place, so the scale is left as it is.
        return;
    }
    star->transform().SetLocalScale(engine::Vec3(kStarScale));
}

void Block::SetStarActive(bool active) {
    if (star) star->SetActive(active);
}

void Block::PlayLongTapEffect() {
    if (longTapEffect) longTapEffect->Play(true);
}

void Block::PlayLongTapEffectGood() {
    if (!longTapEffect) return;
    if (engine::GameObject* good = longTapEffect->gameObject()->Find("good"))
        if (auto* ps = good->GetComponent<engine::ParticleSystem>()) ps->Play(true);
}

// The position is not clamped, so a tile can pass the limit by part of a step: at speed 1.2 and dt
// 0.05 it goes from 0.58 to 0.64, then turns back to 0.58. moveFlag holds the direction between
// the limits, true meaning towards positive x.
void Block::Slide(float dt) {
    if (Speed == 0.0f) return;
    engine::Transform& tr = transform();
    engine::Vec3 p = tr.localPosition();
    if (p.x <= -kSideLimit) moveFlag = true;
    float direction;
    if (p.x >= kSideLimit) {
        moveFlag = false;
        direction = -1.0f;
    } else {
        direction = moveFlag ? 1.0f : -1.0f;
    }
    p.x += direction * Speed * dt;
    tr.SetLocalPosition(p);
}

void Block::Update() {
    GameManager* gm = GameManager::Instance();
    if (gm && gm->IsPlay()) Slide(engine::Time::deltaTime());
}

}  // namespace tavorix
