#pragma once
// The one place that joins the layers where a lower one needs an answer from above: the service
// kit asks the player record and the panel manager, the settings that act reach the run's
// scenery, and the screens read the run and hand songs to the game's flow. Everything else calls
// down directly. Every program that plays the game links once before it starts (tests that play
// it too):
//
//   tavorix::LinkGame();
//   return tavorix::RunGameFlow(options);
//
// Linking again is harmless; an unlinked game still runs, with the slots' own defaults (no ads
// removed, toasts only in the log, no results on the result screens).
namespace tavorix {

void LinkGame();

}  // namespace tavorix
