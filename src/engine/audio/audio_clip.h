#pragma once
// Sound to play: 16-bit PCM, interleaved. A clip is either decoded (the PCM kept whole in memory)
// or streamed (the MP3 bytes kept, decoded block by block while it plays: a song's 15 MB of PCM
// become its 1.3 MB of MP3). MP3 goes through mpg123 and its length is the count of decoded
// sample frames (gapless, so a file with a LAME tag comes out at exactly the length that was
// encoded); a streamed clip knows that count from a scan of the frame headers before it plays,
// and its stream gives exactly that many frames. WAV, OGG and FLAC go through libsndfile.
//
//   auto clip = AudioClip::LoadFile("song.mp3");   // streamed when longer than streamAboveSeconds
//   auto s = clip->OpenStream();                    // any clip, decoded or streamed
//   s->Seek(44100); s->Read(block.data(), 8192);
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

// Reads a clip's PCM from any frame on; one reader per playing voice.
class ClipStream {
public:
    virtual ~ClipStream() = default;
    // Moves to a sample frame (clamped to the clip); the next Read starts exactly there.
    virtual void Seek(int64_t frame) = 0;
    // Up to `frames` sample frames into out (frames x channels samples); 0 at the end. A stream
    // gives exactly the clip's samples() frames in all: a damaged tail reads as silence.
    virtual int Read(int16_t* out, int frames) = 0;
    virtual int64_t tell() const = 0;
    // Frames a Read gives now without waiting: all of them, but for a stream made ahead on
    // another thread (TimeStretchStream).
    virtual int64_t Ready() const { return INT64_MAX; }
};

class AudioClip {
public:
    AudioClip(std::string name, int sampleRate, int channels, std::vector<int16_t> samples);
    // A streamed clip of MP3 bytes whose format and gapless length are known (see StreamMp3).
    AudioClip(std::string name, int sampleRate, int channels, int64_t frames,
              std::shared_ptr<const std::vector<uint8_t>> mp3);

    const std::string& name() const { return name_; }
    int frequency() const { return sampleRate_; }
    int channels() const { return channels_; }
    // Sample frames (one sample per channel each).
    int64_t samples() const { return streamed() ? frames_ : int64_t(pcm_.size()) / channels_; }
    double length() const { return double(samples()) / double(sampleRate_); }
    // The whole PCM of a decoded clip; empty for a streamed one (read it through OpenStream).
    const std::vector<int16_t>& pcm() const { return pcm_; }
    bool streamed() const { return mp3_ != nullptr; }
    // Bytes the clip holds in memory (PCM or MP3).
    size_t bytes() const { return mp3_ ? mp3_->size() : pcm_.size() * sizeof(int16_t); }
    std::unique_ptr<ClipStream> OpenStream() const;
    // Distinct per clip for the life of the process (backends key their buffers on it).
    uint64_t id() const { return id_; }
    // The clip's own playback gain (linear, 1 by default), multiplied into the volume of every
    // source that plays it: a song louder or quieter than the others is brought to their level.
    // Kept within 0 to maxGain (+12 dB).
    float gain() const { return gain_; }
    void SetGain(float linear);
    void SetGainDb(double db);
    static constexpr float maxGain = 3.9810717f;

    // Decodes a file by its extension (.mp3; .wav, .ogg, .flac and others libsndfile reads).
    // Throws AudioError naming the file when it is missing, damaged or holds no sound.
    static std::shared_ptr<AudioClip> LoadFile(const std::string& path, std::string name = "");
    static std::shared_ptr<AudioClip> DecodeMp3(const std::vector<uint8_t>& bytes,
                                                const std::string& name);
    // A streamed clip: the frame headers are scanned for the format and the exact length,
    // nothing is decoded. Throws AudioError as DecodeMp3 does for bytes with no MP3 frames.
    static std::shared_ptr<AudioClip> StreamMp3(std::vector<uint8_t> bytes,
                                                const std::string& name);
    // Streamed when longer than streamAboveSeconds, decoded otherwise (effects stay decoded:
    // they start often, overlap and must start at once).
    static std::shared_ptr<AudioClip> FromMp3(std::vector<uint8_t> bytes, const std::string& name);
    static inline double streamAboveSeconds = 20.0;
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
    int64_t frames_ = 0;  // of a streamed clip
    std::shared_ptr<const std::vector<uint8_t>> mp3_;
    uint64_t id_;
    float gain_ = 1.0f;
};

}  // namespace engine
