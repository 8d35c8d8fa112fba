#pragma once
// Thinning of a level's note rows into the notes that get tiles. Notes that follow too closely
// on the previous kept note are dropped (a star among them passes its star back), and at slow
// tempos a band of half-beat notes is let through six at a time out of every twenty-one.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/note_data.h"
#include "data/song_data.h"

namespace tavorix {

class LevelFilter {
public:
    // Notes kept are appended to noteList, which the filter does not empty.
    LevelFilter(std::vector<NoteData>& noteList, float songBpm);

    // One row of the level note file, in file order. A row that cannot be parsed, or a kept note
    // whose time (0 to NoteData::kMaxTimeMs), lane or offset the track cannot use, throws
    // RowError (the load stops there; notes
    // kept so far stay in the list). A dropped note's lane and offset are not looked at.
    void Filter(const nlohmann::json& row);

    int bandCounter() const { return bandCounter_; }

private:
    bool HasPrevious() const;
    void Keep(const NoteData& note);

    std::vector<NoteData>& noteList_;
    float songBpm_;
    NoteData previous_;  // Time 0 and Normal reads as "none yet"
    int bandCounter_ = 0;
};

// The level note file of a song: every difficulty of a song shares the hard level's file.
std::string GetLvFileName(const SongData& songData);

}  // namespace tavorix
