#pragma once
// A finished run handed to the world boards: the run controller calls this as each recording
// ends. Only a run that is over (finished or failed) of a song from the song list (built-in or
// downloaded, never the player's own music) by a signed-in player is queued (player/world_scores.h),
// with the hash of the level file it was played on, for the game server's verifier.
#include "gameplay/replay.h"

namespace tavorix {

// True when the run was queued.
bool QueueWorldRun(const Replay& replay);

}  // namespace tavorix
