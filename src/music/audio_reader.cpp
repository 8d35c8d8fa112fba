/*
 * Opens a song file and hands back a reader that delivers interleaved float samples. OpenAudio
 * first checks the file on disk, then lets SniffFormat pick the decoder from the leading bytes,
 * whatever the file's extension says. MP3 is loaded whole and streamed through the engine's clip,
 * while the other formats are read from the path by libsndfile. CheckShape applies the same limits
 * to both kinds before a reader is returned, and refusals are thrown as ImportError with a text
 * that gives the reason.
 */
#include "music/audio_reader.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace music {
namespace fs = std::filesystem;

const char* FormatName(AudioFormat f) {
    switch (f) {
        case AudioFormat::Mp3:
            return "MP3";
        case AudioFormat::Ogg:
            return "OGG";
        case AudioFormat::Flac:
            return "FLAC";
        case AudioFormat::Wav:
            return "WAV";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

// Tests the length before each comparison, so a very short file is never read past its n bytes.
// When nothing matches, out is left unset and must not be used.
bool SniffFormat(const uint8_t* h, size_t n, AudioFormat& out) {
    // Bytes 4 to 7 hold the RIFF size and are skipped. WAVE at byte 8 is needed as well, since
    // other kinds of file also start with RIFF.
    if (n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
        out = AudioFormat::Wav;
        return true;
    }
    if (n >= 4 && std::memcmp(h, "fLaC", 4) == 0) {
        out = AudioFormat::Flac;
        return true;
    }
    if (n >= 4 && std::memcmp(h, "OggS", 4) == 0) {
        out = AudioFormat::Ogg;
        return true;
    }
    // An ID3v2 tag in front of the frames, or a frame header straight away (sync, layer III).
    if (n >= 3 && std::memcmp(h, "ID3", 3) == 0) {
        out = AudioFormat::Mp3;
        return true;
    }
    // The sync is eleven set bits, and the two layer bits must be 01. FF FB passes: FB shifted
    // right once ends in 01. FF F1, an AAC header, has 00 there and is refused.
    if (n >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 1) & 3) == 1) {
        out = AudioFormat::Mp3;
        return true;
    }
    return false;
}

namespace {

// CheckShape's messages spell these numbers out, so change both together.
constexpr int kMinRate = 8000, kMaxRate = 192000, kMaxChannels = 8;

class Mp3Reader : public AudioReader {
public:
    explicit Mp3Reader(std::shared_ptr<engine::AudioClip> clip)
        : clip_(std::move(clip)), stream_(clip_->OpenStream()) {}
    int sampleRate() const override { return clip_->frequency(); }
    int channels() const override { return clip_->channels(); }
    int64_t frames() const override { return clip_->samples(); }
    AudioFormat format() const override { return AudioFormat::Mp3; }
    int Read(float* out, int frames) override {
        buf_.resize(size_t(frames) * size_t(channels()));
        const int n = stream_->Read(buf_.data(), frames);
        const size_t count = size_t(n) * size_t(channels());
        // Scales 16-bit samples to the range libsndfile gives for the other formats: -32768
        // becomes -1.0 and 32767 just under 1.0.
        for (size_t i = 0; i < count; ++i) out[i] = float(buf_[i]) / 32768.0f;
        return n;
    }

private:
    // Declared before stream_, because members are initialised in this order and the stream is
    // opened from the clip. On destruction the stream goes first.
    std::shared_ptr<engine::AudioClip> clip_;
    std::unique_ptr<engine::ClipStream> stream_;
    std::vector<int16_t> buf_;
};

class SndReader : public AudioReader {
public:
    // Takes over the open handle and closes it in the destructor.
    SndReader(SNDFILE* f, const SF_INFO& info, AudioFormat fmt) : f_(f), info_(info), fmt_(fmt) {}
    ~SndReader() override { sf_close(f_); }
    int sampleRate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    int64_t frames() const override { return info_.frames; }
    AudioFormat format() const override { return fmt_; }
    int Read(float* out, int frames) override {
        // Counts frames, not single samples: 256 stereo frames fill 512 floats, so out must have
        // room for frames times channels.
        const sf_count_t n = sf_readf_float(f_, out, frames);
        return n > 0 ? int(n) : 0;
    }

private:
    SNDFILE* f_;
    SF_INFO info_;
    AudioFormat fmt_;
};

std::string Seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", s);
    return b;
}

// Throws for the first limit broken. The upper length limit is reported in minutes and the lower
// one in seconds, so 90 s over the limit reads as 1.5 minutes.
void CheckShape(int rate, int channels, double seconds, const AudioLimits& limits) {
    if (rate < kMinRate || rate > kMaxRate)
        throw ImportError("unsupported sample rate " + std::to_string(rate) + " Hz (8000 to 192000)");
    if (channels < 1 || channels > kMaxChannels)
        throw ImportError("unsupported channel count " + std::to_string(channels) + " (1 to 8)");
    if (seconds > limits.maxSeconds)
        throw ImportError("too long: " + Seconds(seconds / 60.0) + " minutes (at most " +
                          Seconds(limits.maxSeconds / 60.0) + ")");
    if (seconds < limits.minSeconds)
        throw ImportError("too short: " + Seconds(seconds) + " s (at least " +
                          Seconds(limits.minSeconds) + " s)");
}

}  // namespace

std::unique_ptr<AudioReader> OpenAudio(const std::string& path, const AudioLimits& limits) {
    // Passing an error code keeps the filesystem calls from throwing their own exception type, so
    // callers see ImportError.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) throw ImportError("file not found");
    if (!fs::is_regular_file(st)) throw ImportError("not a regular file");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) throw ImportError("cannot read the file size: " + ec.message());
    if (size == 0) throw ImportError("empty file (0 bytes)");
    // Checked before any decoding, as an MP3 of this size is about to be held in memory. The
    // message rounds down to whole megabytes.
    if (size > limits.maxBytes)
        throw ImportError("too large: " + std::to_string(size / (1024 * 1024)) + " MB (at most " +
                          std::to_string(limits.maxBytes / (1024 * 1024)) + " MB)");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImportError(std::string("cannot open: ") + std::strerror(errno));
    uint8_t head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than the buffer gives fewer bytes, and only those are sniffed.
    const size_t got = size_t(in.gcount());
    AudioFormat fmt;
    if (!SniffFormat(head, got, fmt))
        throw ImportError("not an audio file this game reads (MP3, OGG Vorbis, FLAC or WAV)");

    if (fmt == AudioFormat::Mp3) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // Back to the start, since the sniffing has already consumed the first bytes.
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
        // Catches a read error or a file that shrank after its size was taken.
        if (size_t(in.gcount()) != bytes.size()) throw ImportError("cannot read the whole file");
        std::shared_ptr<engine::AudioClip> clip;
        try {
            clip = engine::AudioClip::StreamMp3(std::move(bytes), path);
        } catch (const std::exception&) {
            throw ImportError("damaged MP3: no audio frames could be read");
        }
        CheckShape(clip->frequency(), clip->channels(), clip->length(), limits);
        return std::make_unique<Mp3Reader>(std::move(clip));
    }
    in.close();
    // libsndfile expects a zeroed format when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw ImportError(std::string("damaged ") + FormatName(fmt) + " file: " +
                          sf_strerror(nullptr));
    // The reader owns the handle from here on, so the checks below can throw and the file is still
    // closed.
    std::unique_ptr<AudioReader> r = std::make_unique<SndReader>(f, info, fmt);
    if (info.frames <= 0) throw ImportError(std::string("damaged ") + FormatName(fmt) +
                                            " file: it holds no audio");
    CheckShape(info.samplerate, info.channels, double(info.frames) / info.samplerate, limits);
    return r;
}

}  // namespace music
