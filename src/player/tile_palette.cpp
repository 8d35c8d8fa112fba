/*
 * Keeps the palette choice as a stored 0 or 1; a missing key reads as 0, the standard colours, and
 * logs no error.
 */
#include "player/tile_palette.h"

#include "data/player_keys.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace tavorix {

bool TilePalette::ColourBlind() {
    const int v = engine::Prefs::GetInt(PlayerPrefsKeys::colourBlindTiles, 0);
    if (v != 0 && v != 1)
        engine::LogErrorF("TilePalette: stored palette ", v, " is not 0 or 1; using the standard");
    return v == 1;
}

void TilePalette::SetColourBlind(bool on) {
    engine::Prefs::SetInt(PlayerPrefsKeys::colourBlindTiles, on ? 1 : 0);
}

}  // namespace tavorix
