#pragma once
// "GameScene", the scene shared by the menus and the run: the run controller, the effect
// manager, the camera rig with the game camera, the interface camera, the track node, and the
// run interface with the steering area.
namespace tavorix {

inline constexpr const char* kGameSceneName = "GameScene";
// The run interface layout, loaded under the scene's "Canvas".
inline constexpr const char* kGameCanvasLayout = "GameUI/GameCanvas";

// Registers the scene's builder with the scene manager and the classes of the screens that lead
// into a run and out of it (song preparation, match, battle end); idempotent.
void RegisterGameScene();

}  // namespace tavorix
