#pragma once
// Audio file writers: MP3 through LAME (with the LAME/Xing tag, so decoders know the exact
// length and skip the encoder delay) and 16-bit PCM WAV for short effects.
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace contentgen {

struct Mp3Settings {
    int kbps = 96;
    int quality = 5;  // LAME's 0 (best, slowest) .. 9 (fastest)
};

// Mono samples in [-1, 1] at kSampleRate. Throws std::runtime_error when LAME fails.
std::vector<uint8_t> EncodeMp3(const std::vector<float>& samples, const Mp3Settings& settings);
std::vector<uint8_t> EncodeWav(const std::vector<float>& samples);

}  // namespace contentgen
