#pragma once
// The visual offset: the player's picture arrives late (a slow screen, a TV's processing) or
// early, apart from the sound, so the ball is drawn where it will be (or was) that many
// milliseconds from now along its flight, and the camera with it. Only the picture moves: each
// frame the ball and the camera rig are put back where the run has them before anything updates,
// so landings are judged exactly as without it, and a headless run (no picture) is untouched.
//
//   InstallVisualOffset(*gm);   // once per run controller, as the game scene is built
#include "engine/core/transform.h"

namespace tavorix {

class Ball;
class GameManager;

// Where the ball is drawn `seconds` after (negative: before) the moment its flight stands at,
// within the flight (before its start and after its end it stays at those). Its local position.
engine::Vec3 BallDrawnAt(const Ball& ball, double seconds);

// The frame hooks that move the picture by the setting (SetPanel::VisualOffsetMs) and back.
void InstallVisualOffset(GameManager& owner);

}  // namespace tavorix
