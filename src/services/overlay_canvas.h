#pragma once
// A canvas of the kit's own above everything the game draws (ad overlays, the house-ad player,
// the banner strip): the game's reference resolution, kept across scene loads.
#include <string>

#include "engine/core/game_object.h"

namespace VintrelTools {

// Creates "<name>" with RectTransform, CanvasScaler (720 x 1280, matched on width) and Canvas at
// the given sorting order, persistent across scene loads.
engine::GameObject* CreateOverlayCanvas(const std::string& name, int sortingOrder);

}  // namespace VintrelTools
