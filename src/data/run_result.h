#pragma once
// What a run ended with, as the run reports it (GameManager::Result()): the game flow hands it
// to whoever watches the runs, a replay keeps it and compares its playback against it, the
// simulation prints it, and the two result screens book and show it. It lives with the records,
// below the screens, so that the screens read the same type the run writes.
//
//   RunResult r = gm->Result();
//   r.frames = framesOfThisLoop;        // each loop counts its own frames
//   std::puts(r.ToJson().c_str());
#include <cstdint>
#include <string>

#include "data/practice.h"
#include "data/song_data.h"

namespace tavorix {

struct RunResult {
    SongDataPtr CurrentSong;  // the level played (not written out: the three fields below are)
    int levelId = 0;
    std::string song;
    std::string difficulty;
    int Score = 0;
    int Star = 0;   // star tiles collected, every endless pass included
    int Crown = 0;  // crowns of the endless continuation
    bool IsFullCombo = false;
    int ExtraCoinNum = 0;
    int perfect = 0;
    int plain = 0;
    int fevers = 0;
    int endlessPasses = 0;  // passes begun (the most the run reached)
    int revives = 0;        // revive offers accepted
    int reviveOffers = 0;
    int landings = 0;
    int sceneIndex = 0;
    // "finished" or "failed" once the run is over; else why it was stopped ("max-passes",
    // "timeout", "quit", ...), or empty while it plays on.
    std::string ended;
    int64_t frames = 0;
    // A practice run's settings (off for a normal run, and then left out of the JSON).
    PracticeSettings practice;
    // The run's own id (GameManager::RunId): what the result screens pay for the run is paid
    // once under it ("" makes them one per opening). Not written out.
    std::string RunId;

    // One JSON object, keys in a fixed order (the song pointer is left out).
    std::string ToJson() const;
};

}  // namespace tavorix
