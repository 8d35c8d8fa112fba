#pragma once
// Decoded sound: 16-bit PCM, interleaved, kept whole in memory. MP3 goes through mpg123 and its
// length is the count of decoded sample frames (gapless, so a file with a LAME tag comes out at
// exactly the length that was encoded); WAV, OGG and FLAC go through libsndfile.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioClip {
public:
    AudioClip(std::string name, int sampleRate, int channels, std::vector<int16_t> samples);

    const std::string& name() const { return name_; }
    int frequency() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Sample frames (one sample per channel each).
    int64_t samples() const { return int64_t(pcm_.size()) / channels_; }
    double length() const { return double(samples()) / double(sampleRate_); }
    const std::vector<int16_t>& pcm() const { return pcm_; }
    // Distinct per clip for the life of the process (backends key their buffers on it).
    uint64_t id() const { return id_; }

    // Decodes a file by its extension (.mp3; .wav, .ogg, .flac and others libsndfile reads).
    // Throws AudioError naming the file when it is missing, damaged or holds no sound.
    static std::shared_ptr<AudioClip> LoadFile(const std::string& path, std::string name = "");
    static std::shared_ptr<AudioClip> DecodeMp3(const std::vector<uint8_t>& bytes,
                                                const std::string& name);
    static std::shared_ptr<AudioClip> DecodeSndfile(const std::vector<uint8_t>& bytes,
                                                    const std::string& name);
    // A clip under the resource root ("Sounds/getStar": .mp3, .ogg, .wav tried in order).
    // Null, with an error line, when there is none or it cannot be decoded.
    static std::shared_ptr<AudioClip> Load(const std::string& resourcePath);

private:
    std::string name_;
    int sampleRate_;
    int channels_;
    std::vector<int16_t> pcm_;
    uint64_t id_;
};

}  // namespace engine
