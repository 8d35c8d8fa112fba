#pragma once
// What a replay must be beyond well-formed before its score is believed (the game server's
// verifier asks this of every submitted run): frames and inputs a real device could have made,
// and the level file it was played on.
//
//   if (auto why = ImpossibleInput(replay)) refuse(*why);     // e.g. "frame 812 lasted 2 s"
//   std::string hash = LevelFileHash(*song);                  // "" when there is no level file
//
// The limits are generous for any real player and real device, and tight enough that a made-up
// input stream (a pointer that jumps, a thousand events in a frame, frozen or stretched frames)
// does not pass.
#include <optional>
#include <string>

#include "data/song_data.h"
#include "gameplay/replay.h"

namespace tavorix {

struct ReplayInputLimits {
    // The game clamps a frame to 1/3 s; a frame loop faster than 2,000 frames a second does not
    // exist on a phone or a desktop (the game asks for 120). A few shorter frames may come
    // (a loop's first frame, a clock that did not move): at most 1 % of the frames, or 10.
    double minFrameSeconds = 1.0 / 2000.0;
    double maxFrameSeconds = 1.0 / 3.0;
    double shortFramesShare = 0.01;
    int64_t shortFramesAnyway = 10;
    // A finger flick reaches about 5 m/s, some 80 phone-screen widths a second: a pointer
    // faster than 100 screen widths a second is not a finger.
    double maxPointerWidthsPerSecond = 100.0;
    // Touch panels and mice report at up to 1 kHz: events per frame beyond that (and a few
    // presses and releases) were not made by a device.
    double maxEventsPerSecond = 1000.0;
    int eventsPerFrameSlack = 8;
    // Fingers stay on the glass; a mouse dragged out of the window goes at most a screen beyond.
    double offScreenMargin = 1.0;  // screen sizes beyond each edge
};

// Why the replay's frames or inputs could not come from a device, or nullopt when they could.
std::optional<std::string> ImpossibleInput(const Replay& replay,
                                           const ReplayInputLimits& limits = {});

// SHA-256 (64 lower-case hexadecimal digits) of the level file a run of the song plays: the
// built-in one, else the downloaded one, as the run loads it. "" when neither exists.
std::string LevelFileHash(const SongData& song);

}  // namespace tavorix
