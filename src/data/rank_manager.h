#pragma once
// Generated song leaderboards: 100 rows of random names from the name file with random scores
// in the caller's range, highest first, with the player's row slotted in when it beats the
// lowest one. The same name pool names the battle opponents.
//
//   RankManager* rm = RankManager::Instance();
//   rm->RandomListData(15000, 30000, song->SongID);   // same song again: same board
//   rm->AddMyRank(myRow);                             // myRow.Person.userId = myLocalId
//
// Every draw goes through engine::Random, so a seed deals the same board. Created on first use
// (object "RankManager", persists across scene loads); the name file "GameData/11000_general_names"
// is read once then. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "data/person_data.h"
#include "events/managers.h"

namespace tavorix {

struct RankData {
    PersonData Person;
    int32_t score = 0;
};

class RankManager : public SelfCreatingManager<RankManager> {
public:
    static constexpr const char* kName = "RankManager";
    static constexpr const char* kNameResource = "GameData/11000_general_names";
    static constexpr size_t minNameLength = 4;  // shorter lines are not names

    // Builds the board of a song: unless it is already built for that song (then nothing
    // changes, whatever the range), 100 rows with scores drawn from [minScore, maxScore) and
    // rounded down to a multiple of 10, sorted highest first.
    void RandomListData(int32_t minScore, int32_t maxScore, int32_t songId);
    // Appends the player's row and sorts again when it scores above the lowest row (or the
    // board is empty); nothing is removed.
    void AddMyRank(const RankData& myData);
    // A name drawn uniformly from the pool. With an empty pool (a missing or empty name file)
    // a made-up "Player" + number, so boards and opponents still have names.
    std::string RandomUserName() const;

    std::vector<RankData>& RankDataList() { return rankDataList_; }
    void SetRankDataList(std::vector<RankData> list) { rankDataList_ = std::move(list); }
    const std::vector<std::string>& NameList() const { return nameList_; }
    int32_t curSongID() const { return curSongID_; }
    // The position of the player's row (userId myLocalId), or -1.
    int MyRankIndex() const;

    // The names of a name file: every line between line feeds (a carriage return before the
    // line feed is dropped) of at least minNameLength characters and not only blanks, in file
    // order.
    static std::vector<std::string> ReadNames(const std::string& text);

protected:
    void OnManagerAwake() override;

private:
    void SortBoard();

    std::vector<RankData> rankDataList_;
    std::vector<std::string> nameList_;
    int32_t curSongID_ = 0;
};

}  // namespace tavorix
