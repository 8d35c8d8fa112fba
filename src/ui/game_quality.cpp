/*
 * Keeps the graphics quality level: the stored value is read on first use, and a new level is
 * pushed at once to mesh detail, camera fog and scene particles before it is stored. The level is
 * cached, so later reads touch neither the stored data nor the engine until Reset.
 */
#include "ui/game_quality.h"

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "player/player_local_data.h"

namespace tavorix {
namespace {

bool Known(int v) {
    return v >= int(QualityLevel::Low) && v <= int(QualityLevel::High);
}

}  // namespace

QualityLevel GameQuality::Level() {
    if (level == QualityLevel::None) {
        const int stored = PlayerLocalData::GetQualityData();
        if (Known(stored)) {
            level = QualityLevel(stored);
        } else {
            // Only the cached level falls back; the stored value stays as it is, so this is logged
            // again after a Reset.
            engine::LogErrorF("GameQuality: stored quality level ", stored,
                              " is not 1, 2 or 3; using 3");
            level = QualityLevel::High;
        }
        engine::Mesh::SetDetail(int(level) - 1);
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
    // Levels count from 1 and mesh detail from 0, so level 3 gives detail 2.
    engine::Mesh::SetDetail(enginePreset);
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
    engine::Mesh::SetDetail(2);
}

}  // namespace tavorix
