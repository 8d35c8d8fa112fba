#pragma once
// Sound for the audio tests: music-like PCM (a few tones under a little noise, so any sample out
// of place shows) and the MP3 that lame makes of it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testutil {

inline std::vector<int16_t> MusicLikePcm(int rate, int channels, int frames) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 6000 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                             4000 * std::sin(2 * M_PI * 331 * t * (1 + 0.1 * std::sin(t))) +
                             double(int(noise >> 22) - 512) * 2;
            pcm[size_t(i) * size_t(channels) + size_t(c)] = int16_t(v);
        }
    }
    return pcm;
}

inline void WriteWav(const std::string& path, int rate, int channels,
                     const std::vector<int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
}

// The MP3 lame makes of `seconds` of music-like sound (lameArgs: "-b 128", "-V 4", "-t" for no
// LAME tag, ...). Empty when lame fails.
inline std::vector<uint8_t> MusicMp3(const std::string& dir, int rate, int channels, double seconds,
                                     const std::string& lameArgs = "-b 128") {
    const std::string wav = dir + "/music.wav", mp3 = dir + "/music.mp3";
    WriteWav(wav, rate, channels, MusicLikePcm(rate, channels, int(seconds * rate)));
    const std::string cmd = "lame --quiet " + lameArgs + " '" + wav + "' '" + mp3 + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(mp3, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

}  // namespace testutil
