#pragma once
// Level note files written from a composition: one row per tile, each on a note's onset.
#include <cstdint>
#include <string>
#include <vector>

#include "contentgen/music.h"

namespace contentgen {

// Values as a level file stores them (type is the file value: 1 normal ... 6 boom).
enum FileNoteType { kNormal = 1, kStar = 2, kSlider = 3, kMoreHit = 4, kCoin = 5, kBoom = 6 };

struct LevelRow {
    int64_t time = 0;
    std::string path;  // "", "0" or "1".."4"
    int type = kNormal;
    int length = 0;
    std::string offset;  // "" or a decimal
    int hitInterval = 0;
    double moveSpeed = 0;
    Instr source = Instr::Lead;  // what sounds at this time
};

// Which of the rarer rules of the format a song's level shows on purpose.
struct LevelFeatures {
    bool starAfterPickup = false;  // a star on a note the game drops, so the note before takes it
    bool twinNotes = false;        // two rows at the same time on different lanes
    int coinRows = 3;
};

struct Level {
    std::vector<LevelRow> rows;
    std::string json;  // the file text
};

Level BuildLevel(const Composition& song, const LevelFeatures& features, uint64_t seed);

// The game's level thinning (kept notes in order), used to check levels before they ship.
struct KeptNote {
    int64_t time;
    int type;
};
std::vector<KeptNote> FilterLevel(const std::vector<LevelRow>& rows, double bpm);

}  // namespace contentgen
