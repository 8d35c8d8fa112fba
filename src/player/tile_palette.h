#pragma once
// Which colours the run paints its tiles and ball in, chosen on the settings screen and kept in
// the player record. The standard colours tell the three tile colours apart by hue alone, which
// players with a red-green or blue-yellow colour deficiency cannot always do; the colour-blind
// palette (the run's table beside the standard one) keeps them apart by lightness as well.
//
// The run reads the choice when it builds a theme scene, so a change shows from the next run.
//
//   if (TilePalette::ColourBlind()) ...;
//   TilePalette::SetColourBlind(true);
namespace tavorix {

class TilePalette {
public:
    // The stored choice; anything but 0 or 1 in the store counts as the standard colours, with
    // an error line.
    static bool ColourBlind();
    static void SetColourBlind(bool on);
};

}  // namespace tavorix
