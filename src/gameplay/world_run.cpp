#include "gameplay/world_run.h"

#include "data/data_manager.h"
#include "gameplay/replay_limits.h"
#include "player/world_scores.h"

namespace tavorix {

bool QueueWorldRun(const Replay& replay) {
    const RunResult& r = replay.result;
    if (r.ended != "finished" && r.ended != "failed") return false;
    const SongDataPtr song = DataManager::Instance()->GetLevelDataByLevelID(replay.levelId);
    // The player's own songs have a level file of their own, which no server holds.
    if (!song || !song->levelFile.empty()) return false;
    const std::string hash = LevelFileHash(*song);
    if (hash.empty()) return false;
    WorldRun run;
    run.levelId = replay.levelId;
    run.score = r.Score;
    run.star = r.Star;
    run.crown = r.Crown;
    run.levelHash = hash;
    run.replayJson = replay.ToJson();
    return !WorldScores::Instance()->QueueRun(run).empty();
}

}  // namespace tavorix
