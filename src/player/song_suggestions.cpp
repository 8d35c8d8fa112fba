// The two song suggestions of the player record: what to play next from the main view, and
// which locked song to offer after a run.
#include "data/data_manager.h"
#include "engine/log.h"
#include "player/player_local_data.h"

#include <algorithm>
#include <cstdint>

namespace tavorix {

namespace {

const std::vector<SongDataPtr>& MainList() {
    return DataManager::Instance()->GetAllSongList(SongDifficulty::Normal);
}

bool IsCoinOrVideo(const SongData& sd) {
    return sd.UnlockType == SongUnlockType::Coin || sd.UnlockType == SongUnlockType::Video;
}

}  // namespace

SongDataPtr PlayerLocalData::GetNextPlaySongDataMain(int idx) {
    return GetNextPlaySongDataMain(idx, MainList(), [](int32_t songId) -> decltype(auto) {
        return DataManager::Instance()->GetLevelListBySongID(songId);
    });
}

SongDataPtr PlayerLocalData::GetNextPlaySongData(int idx) {
    return GetNextPlaySongData(idx, MainList());
}

SongDataPtr PlayerLocalData::GetNextPlaySongDataMain(int idx,
                                                     const std::vector<SongDataPtr>& mainList,
                                                     const LevelRowsOf& levelsOf) {
    engine::LogInfoF("main song list: ", mainList.size(), " songs");
    if (mainList.empty()) return nullptr;
    // A stored position can be anything (an older list, a damaged store): outside the list,
    // start from the top.
    const size_t start = idx < 0 || size_t(idx) >= mainList.size() ? 0 : size_t(idx);
    for (size_t i = start; i < mainList.size(); ++i) {
        const std::vector<SongDataPtr>& levels = levelsOf(mainList[i]->SongID);
        for (size_t j = 0; j < levels.size(); ++j) {
            const SongDataPtr& row = levels[j];
            if (!IsSongUnlock(*row)) break;
            if (row->LevelStar() >= 3) continue;
            if (j == 0 || row->Difficulty == SongDifficulty::Endless) return row;
        }
    }
    return mainList.front();
}

SongDataPtr PlayerLocalData::GetNextPlaySongData(int idx,
                                                 const std::vector<SongDataPtr>& mainList) {
    if (mainList.empty()) return nullptr;
    const int64_t size = int64_t(mainList.size());
    const int64_t next = std::max<int64_t>(int64_t(idx) + 1, 0);
    auto offer = [](const SongDataPtr& sd) { return !IsSongUnlock(*sd) && IsCoinOrVideo(*sd); };
    for (int64_t i = next; i < size; ++i)
        if (offer(mainList[size_t(i)])) return mainList[size_t(i)];
    for (const SongDataPtr& sd : mainList)
        if (offer(sd)) return sd;
    return mainList[size_t(std::min(next, size - 1))];
}

}  // namespace tavorix
