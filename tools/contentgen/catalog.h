#pragma once
// The songs the game ships and serves, with their rows in the song lists.
#include <string>
#include <vector>

#include "contentgen/level.h"
#include "contentgen/music.h"

namespace contentgen {

struct LevelEntry {
    std::string difficulty;  // "normal", "hard", "online", "endless"
    std::string unlockType;  // "star", "coin", "video", "clearHard"
    int unlockNum = 0;
    bool unlockNumEmpty = false;  // write position 5 as empty text (reads as 0)
};

struct SongEntry {
    int songId = 0;  // LevelID modulo 1000
    std::string name;
    std::string artist;
    SongStyle style;
    std::vector<LevelEntry> levels;  // in list order; the first is the "normal" row
    bool hot = false;
    bool fresh = false;  // listed on the "new" page
    bool builtIn = false;
    bool daily = false;
    std::string profile;  // PathWeight title
    LevelFeatures features;
};

struct PathProfile {
    std::string title;
    int weights[4];
    std::vector<double> offsets;
};

const std::vector<SongEntry>& MainSongs();
const std::vector<SongEntry>& DailySongs();
const std::vector<PathProfile>& PathProfiles();
SongStyle MenuMusicStyle();

int LevelIdOf(const SongEntry& song, const std::string& difficulty);

}  // namespace contentgen
