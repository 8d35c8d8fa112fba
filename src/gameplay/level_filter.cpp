#include "gameplay/level_filter.h"

namespace tavorix {

LevelFilter::LevelFilter(std::vector<NoteData>& noteList, float songBpm)
    : noteList_(noteList), songBpm_(songBpm) {}

bool LevelFilter::HasPrevious() const {
    // A kept note at time 0 of type Normal cannot be told from the empty slot: the next row
    // takes its place as the reference.
    return !(previous_.Time == 0 && previous_.Type == NoteType::Normal);
}

void LevelFilter::Filter(const nlohmann::json& row) {
    if (!HasPrevious()) previous_ = NoteData(row);
    if (NoteData::IsCoinRow(row)) return;

    NoteData note(row);
    const float gap = float(note.Time - previous_.Time) / 1000.0f;
    const float beat = 60.0f / songBpm_;

    if (note.Time == previous_.Time) {
        noteList_.push_back(note);
    } else if (gap < 0.3f * beat) {
        // Too close to hear apart: the note goes, but a star is never lost.
        if (note.Type == NoteType::Star && !noteList_.empty())
            noteList_.back().SetType(NoteType::Star);
    } else if (gap < 0.55f * beat && note.Type != NoteType::Star) {
        if (songBpm_ >= 120.0f) return;
        if (bandCounter_ <= 5) {
            previous_ = note;
            noteList_.push_back(note);
        }
        bandCounter_ = bandCounter_ >= 20 ? 0 : bandCounter_ + 1;
    } else {
        previous_ = note;
        noteList_.push_back(note);
    }
}

std::string GetLvFileName(const SongData& songData) {
    return songData.SongName + "-hard";
}

}  // namespace tavorix
