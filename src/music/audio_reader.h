#pragma once
// Reads a player's own audio file block by block, whatever its format, for the analysis: MP3
// through mpg123 (the engine's streamed clip), OGG Vorbis, FLAC and WAV through libsndfile. The
// format is told by the file's first bytes, never by its name, so a renamed file still reads and
// a text file called "song.mp3" is refused. Blocks come as interleaved floats in [-1, 1] at the
// file's own rate and channel count.
//
//   auto reader = OpenAudio(path, limits);      // throws ImportError with one clear line
//   std::vector<float> block(4096 * reader->channels());
//   while (int n = reader->Read(block.data(), 4096)) ...
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace music {

// Why a file cannot become a song: one line for the import screen and the log.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AudioLimits {
    uint64_t maxBytes = 500ull * 1024 * 1024;
    double maxSeconds = 30.0 * 60.0;
    double minSeconds = 10.0;  // shorter than this leaves no room for a level
};

enum class AudioFormat { Mp3, Ogg, Flac, Wav };
const char* FormatName(AudioFormat f);

class AudioReader {
public:
    virtual ~AudioReader() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Sample frames the file holds (exact for MP3: counted from the frame headers).
    virtual int64_t frames() const = 0;
    virtual AudioFormat format() const = 0;
    double seconds() const { return double(frames()) / double(sampleRate()); }
    // Up to `frames` frames into out (frames x channels floats); 0 at the end.
    virtual int Read(float* out, int frames) = 0;
};

// The format by the file's first bytes, or nothing for bytes that are not one of the four.
bool SniffFormat(const uint8_t* head, size_t size, AudioFormat& out);

// Opens and checks the file: readable, not empty, under the byte cap, one of the four formats,
// a sample rate of 8 to 192 kHz, one to eight channels, a length between the limits. Throws
// ImportError naming what is wrong.
std::unique_ptr<AudioReader> OpenAudio(const std::string& path, const AudioLimits& limits = {});

}  // namespace music
