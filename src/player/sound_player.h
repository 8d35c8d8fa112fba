#pragma once
// Where the interface sends its sound effects: to the audio manager (restarting a clip that is
// playing, never looped), unless another player is installed (tests record what is played).
// Clip names are the MusicName constants.
#include <string>

namespace tavorix {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the effect clip of that name from its start (restarting it if it is playing), once.
    virtual void PlaySound(const std::string& name) = 0;

    static void Install(SoundPlayer* player);  // null: back to the audio manager
    static SoundPlayer* Installed();
    static void Play(const std::string& name);
};

}  // namespace tavorix
