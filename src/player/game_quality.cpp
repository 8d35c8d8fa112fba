/*
 * Turns one quality level into mesh detail, a particle share, camera fog and the scenery
 * particles. Level loads the stored value on first use and caches it in a static; SetLevel pushes
 * a new level out and then saves it. Both test the number against the same range, so the cache
 * holds either None, meaning not read yet, or one of the three real levels.
 */
#include "player/game_quality.h"

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_system.h"
#include "player/player_local_data.h"

namespace tavorix {
namespace {

bool Known(int v) {
    return v >= int(QualityLevel::Low) && v <= int(QualityLevel::High);
}

// The share of every effect's particles a level shows: fewer particles to move and draw on a
// phone that asked for speed, the same effects in their places.
float ParticleShare(QualityLevel v) {
    switch (v) {
        case QualityLevel::Low:
            return 0.35f;
        case QualityLevel::Mid:
            return 0.6f;
        default:
            return 1.0f;
    }
}

}  // namespace

QualityLevel GameQuality::Level() {
    if (level == QualityLevel::None) {
        const int stored = PlayerLocalData::GetQualityData();
        if (Known(stored)) {
            level = QualityLevel(stored);
        } else {
            engine::LogErrorF("GameQuality: stored quality level ", stored,
                              " is not 1, 2 or 3; using 3");
            level = QualityLevel::High;
        }
        // Levels 1 to 3 map to details 0 to 2, so Mid gives 1.
        engine::Mesh::SetDetail(int(level) - 1);
        engine::ParticleSystem::SetCountScale(ParticleShare(level));
    }
    return level;
}

void GameQuality::SetLevel(QualityLevel v) {
    if (!Known(int(v))) {
        engine::LogErrorF("GameQuality: refused quality level ", int(v));
        return;
    }
    level = v;
    enginePreset = int(v) - 1;
    engine::Mesh::SetDetail(enginePreset);
    engine::ParticleSystem::SetCountScale(ParticleShare(v));
    // Needs the assignment to level above: ApplyFog reads it back through FogOn and would
    // otherwise spread the previous level's fog.
    ApplyFog();
    if (sceneParticles) sceneParticles(v == QualityLevel::High);
    PlayerLocalData::SetQuality(int(v));
}

void GameQuality::ApplyFog() {
    const bool on = FogOn();
    for (engine::Camera* cam : engine::Camera::allCameras()) cam->fog = on;
}

void GameQuality::Reset() {
    level = QualityLevel::None;
    enginePreset = -1;
    // The detail and share that High gives, in force until a level is read or set again.
    engine::Mesh::SetDetail(2);
    engine::ParticleSystem::SetCountScale(1.0f);
}

}  // namespace tavorix
