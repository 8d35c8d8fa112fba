#pragma once
// What the theme screen shows of the run: the scene behind the menu, the ball and figure models
// of its preview with the ball texture sets, and the cards' pictures (a scene's sky, a ball's
// look as a disc). The game's links lend it to the screen:
//
//   ThemePanel::looks = ThemeScreenLooks();
#include <memory>

#include "engine/render/texture.h"
#include "engine/ui/sprite.h"
#include "ui/theme_panel.h"

namespace tavorix {

ThemePanel::Looks ThemeScreenLooks();

// A disc picture of a ball texture, lit from the top left (the ball card's picture).
engine::ui::SpritePtr BallDiscSprite(const engine::Texture& texture, int size);

}  // namespace tavorix
