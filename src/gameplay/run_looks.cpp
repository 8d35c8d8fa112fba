/*
 * Validates a run's theme and ball ids against the contiguous ranges in GameConfig, and writes the
 * ball selection into the player's local data.
 */
#include "gameplay/run_looks.h"

#include <stdexcept>
#include <string>

#include "data/game_config.h"
#include "player/player_local_data.h"

namespace tavorix {

// Zero passes for either id without a range check. A first id of 100 with a count of 5 would
// accept 100 to 104.
void CheckLooks(int sceneIndex, int ballSkin) {
    const int lastTheme = GameConfig::deThemeID + GameConfig::maxTheme - 1;
    const int lastBall = GameConfig::deBallThemeID + GameConfig::maxBallTheme - 1;
    if (sceneIndex != 0 && (sceneIndex < GameConfig::deThemeID || sceneIndex > lastTheme))
        throw std::invalid_argument("no theme " + std::to_string(sceneIndex) + " (themes are " +
                                    std::to_string(GameConfig::deThemeID) + " to " +
                                    std::to_string(lastTheme) + ")");
    if (ballSkin != 0 && (ballSkin < GameConfig::deBallThemeID || ballSkin > lastBall))
        throw std::invalid_argument("no ball skin " + std::to_string(ballSkin) + " (skins are " +
                                    std::to_string(GameConfig::deBallThemeID) + " to " +
                                    std::to_string(lastBall) + ")");
}

// Writes a flag for each ball id, clearing earlier choices; an id outside the range leaves none
// selected.
void SelectOnlyBall(int ballSkin) {
    for (int id = GameConfig::deBallThemeID;
         id < GameConfig::deBallThemeID + GameConfig::maxBallTheme; ++id)
        PlayerLocalData::SetSelectTheme(id, id == ballSkin);
}

}  // namespace tavorix
