#pragma once
// Where the interface sends its sound effects. The audio manager installs itself as the player;
// until one is installed (headless runs, most tests) sounds are dropped. Clip names are the
// MusicName constants.
#include <string>

namespace tavorix {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the effect clip of that name from its start (restarting it if it is playing), once.
    virtual void PlaySound(const std::string& name) = 0;

    static void Install(SoundPlayer* player);  // null: none
    static SoundPlayer* Installed();
    static void Play(const std::string& name);
};

}  // namespace tavorix
