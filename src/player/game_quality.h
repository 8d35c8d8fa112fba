#pragma once
// Render quality, chosen on the settings screen and kept in the player record. It decides the
// engine's quality preset, whether the scene has fog, and whether the scenery's decorative
// particles show.
//
// It lives beside the panels (the settings screen is its only control); the run, which sits
// above the interface, hands it the switch for the scenery particles through sceneParticles.
#include <functional>

namespace tavorix {

enum class QualityLevel : int { None = 0, Low = 1, Mid = 2, High = 3 };

class GameQuality {
public:
    // The current level; the first read loads it from the player record (an unknown stored
    // value counts as High, with an error line).
    static QualityLevel Level();
    // Stores v, sets the engine preset to v - 1 (and the spheres' detail with it), the share of
    // every effect's particles (Low 35 %, Mid 60 %, High all), fog on for Mid and High, scenery
    // particles only for High, and saves v in the player record. None (or an unknown value) is
    // refused.
    static void SetLevel(QualityLevel v);
    static void SetLevel(int v) { SetLevel(QualityLevel(v)); }

    // The engine's quality preset: 0 low, 1 middle, 2 high; -1 until a level was set.
    static int EnginePreset() { return enginePreset; }
    // Fog follows the level: off for Low.
    static bool FogOn() { return Level() != QualityLevel::Low; }
    // Gives every camera the fog switch of the current level (cameras made after a change call
    // it when the scene is built).
    static void ApplyFog();

    // Shows or hides the current scenery's particles; the run sets it.
    static inline std::function<void(bool visible)> sceneParticles;

    // Forgets the level read (a new player record; tests).
    static void Reset();

private:
    static inline QualityLevel level = QualityLevel::None;
    static inline int enginePreset = -1;
};

}  // namespace tavorix
