#pragma once
// Levels for an own song, in the game's own level note format, so the run, replays, the bot and
// every tool play them like any other song. Tiles sit on the song's onsets, the stronger ones
// first; the normal level keeps a beat between tiles, the hard one the shortest gap the run's
// note thinning keeps at that tempo (0.55 beat), so no tile the player sees is dropped. Gaps
// longer than four beats are filled from the beat grid. Lanes and their sideways offsets are
// written into the rows, drawn from a generator seeded by the song's hash: the same song
// always gives the same level. Three star tiles mark a third, two thirds and the end.
//
//   LevelMaker::Level hard = LevelMaker::Make(analysis, hash, LevelMaker::Difficulty::Hard);
//   files.Write("Level/" + stem + "-hard.json", hard.json);
#include <cstdint>
#include <string>
#include <vector>

#include "music/analysis.h"

namespace music {

struct LevelRow {
    int32_t timeMs = 0;
    int lane = 2;        // 1 to 4
    float offset = 0;    // sideways offset added to the lane
    bool star = false;
};

class LevelMaker {
public:
    enum class Difficulty { Normal, Hard };
    struct Level {
        float bpm = 120;  // the tempo the run plays the level at
        std::vector<LevelRow> rows;
        std::string json;  // the level note file's text (plain)
    };

    // Throws ImportError when the song leaves too few tiles for a level.
    static Level Make(const SongAnalysis& a, const std::string& contentHash, Difficulty d);

    // The tempo a level is played at: the analysed one brought into 70 to 180 beats per minute
    // by octaves, so a double-time reading does not make a level twice as fast to follow.
    static float LevelTempo(double analysedTempo);
    // The smallest gap between two tiles, in seconds.
    static double MinGapSeconds(float bpm, Difficulty d);
    // The generator's seed from a hex hash (its first 16 digits).
    static uint64_t SeedOf(const std::string& contentHash);
};

}  // namespace music
