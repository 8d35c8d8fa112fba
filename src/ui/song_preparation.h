#pragma once
// A song asked for on the command line that is not built in goes through the same preparation
// as one chosen in the menus: the DOWNLOAD panel fetches and checks its audio and level, charges
// the run and hands over, here in a world of its own that is torn down afterwards.
//
//   if (tavorix::NeedsPreparation(*song) && !tavorix::PrepareSongNow(song, &why)) fail(why);
#include <string>

#include "data/song_data.h"

namespace tavorix {

// Neither both of its files built in nor both downloaded already.
bool NeedsPreparation(const SongData& song);
// Runs frames (1/60 s each) until the panel starts the game (true) or shows its failure (false,
// with the reason in failure). Resets the world before and after.
bool PrepareSongNow(const SongDataPtr& song, std::string* failure);

}  // namespace tavorix
