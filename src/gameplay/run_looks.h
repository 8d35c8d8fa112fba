#pragma once
// The looks a run is asked to wear from outside the menus (the command line, a replay): a theme
// and a ball skin, checked against what the game has, and the ball made the player's only
// selected one so the run's set-up takes it. The game flow and replays both use it, and neither
// needs the other for it.
//
//   CheckLooks(theme, ball);   // std::invalid_argument naming the value
//   SelectOnlyBall(ball);      // on the loaded player record
namespace tavorix {

// Throws std::invalid_argument naming the value when the theme (other than 0) is not one of
// 2 to 7 or the ball skin (other than 0) not one of 1001 to 1012.
void CheckLooks(int sceneIndex, int ballSkin);
// Makes ballSkin the only selected ball of the loaded player record.
void SelectOnlyBall(int ballSkin);

}  // namespace tavorix
