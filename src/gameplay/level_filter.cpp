#include "gameplay/level_filter.h"

#include <cmath>
#include <string>

#include "data/row_reader.h"

namespace tavorix {

namespace {
// The track reads a kept note's lane and offset while the run plays; a value it cannot use must
// fail here, at load, like any other bad row (a damaged download is then deleted), and not in
// the middle of a run. A note the filter drops never reaches the track, so its values cannot
// hurt and are not checked (its time only measures a gap, which cannot overflow).
//
// Lanes are 1 to 4 ("0" or empty: generated). The lane is a virtual coordinate: lanes 1 and 4
// are the outer tiles, 2 and 3 share the middle one, and the track keeps the current lane for
// the next tile's change. The generated change of a later tile is drawn until it stays within
// 1 to 4, and with at most three lanes per change that draw can only succeed from a lane in
// that range: a kept lane of 7 would send it round for ever. Offsets are finite numbers.
void CheckKeptNote(const NoteData& note) {
    // A time before the song or past an hour is damage: a run that never ends is no song.
    if (note.Time < 0 || note.Time > NoteData::kMaxTimeMs)
        throw RowError("note at " + std::to_string(note.Time) + " ms: not a time from 0 to " +
                       std::to_string(NoteData::kMaxTimeMs) + " ms");
    if (!note.Path.empty() && note.Path != "0") {
        int32_t lane = 0;
        if (!ParseInt32(note.Path, lane) || lane < 1 || lane > 4)
            throw RowError("note at " + std::to_string(note.Time) + " ms: lane \"" + note.Path +
                           "\" is not 1 to 4");
    }
    if (!note.Offset.empty()) {
        float offset = 0.0f;
        if (!ParseFloat(note.Offset, offset) || !std::isfinite(offset))
            throw RowError("note at " + std::to_string(note.Time) + " ms: offset \"" + note.Offset +
                           "\" is not a number");
    }
}
}  // namespace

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
    // In 64 bits: two times of a damaged file may be a full 32-bit range apart.
    const float gap = float(int64_t(note.Time) - int64_t(previous_.Time)) / 1000.0f;
    const float beat = 60.0f / songBpm_;

    if (note.Time == previous_.Time) {
        Keep(note);
    } else if (gap < 0.3f * beat) {
        // Too close to hear apart: the note goes, but a star is never lost.
        if (note.Type == NoteType::Star && !noteList_.empty())
            noteList_.back().SetType(NoteType::Star);
    } else if (gap < 0.55f * beat && note.Type != NoteType::Star) {
        if (songBpm_ >= 120.0f) return;
        if (bandCounter_ <= 5) {
            Keep(note);
            previous_ = note;
        }
        bandCounter_ = bandCounter_ >= 20 ? 0 : bandCounter_ + 1;
    } else {
        Keep(note);
        previous_ = note;
    }
}

void LevelFilter::Keep(const NoteData& note) {
    CheckKeptNote(note);
    noteList_.push_back(note);
}

std::string GetLvFileName(const SongData& songData) {
    if (!songData.levelFile.empty()) return songData.levelFile;
    return songData.SongName + "-hard";
}

}  // namespace tavorix
