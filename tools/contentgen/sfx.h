#pragma once
// The game's short sound effects, each made from a few tones, sweeps and noise bursts.
#include <string>
#include <vector>

namespace contentgen {

struct SoundEffect {
    std::string name;  // the clip name the sound player asks for
    std::vector<float> samples;
};

// Every effect clip except the menu music, in a fixed order.
std::vector<SoundEffect> MakeSoundEffects();

}  // namespace contentgen
