/*
 * Turns compressed or plain sound bytes into 16-bit clips and makes the readers that play them.
 * LoadFile reads a whole file and picks the decoder by extension; MP3 bytes are scanned for format
 * and length, then decoded to PCM or kept as they are. OpenStream hides that difference: one
 * reader copies from PCM, the other runs its own mpg123 decoder over shared bytes. Both libraries
 * read memory through callbacks that keep a position in a small struct. Bad input is reported as
 * AudioError, which Load turns into a log line and null.
 */
#include "engine/audio/audio_clip.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/log.h"
#include "engine/resources.h"

namespace engine {

namespace {
std::atomic<uint64_t> g_nextClipId{1};
// A decoded clip larger than this is refused (about 25 minutes of 48 kHz stereo).
constexpr size_t kMaxSamples = size_t(48000) * 2 * 60 * 25;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AudioError("audio file cannot be opened: " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A streamed song keeps these bytes while it plays: not the spare room the reading grew.
    bytes.shrink_to_fit();
    return bytes;
}

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// can hold.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
}  // namespace

void AudioClip::SetGain(float linear) {
    gain_ = std::isfinite(linear) ? std::clamp(linear, 0.0f, maxGain) : 1.0f;
}

// Amplitude decibels, 20 to a factor of ten: -6 dB gives about 0.50, 0 dB gives 1, and +20 dB
// gives 10, which SetGain cuts to maxGain.
void AudioClip::SetGainDb(double db) {
    SetGain(float(std::pow(10.0, db / 20.0)));
}

AudioClip::AudioClip(std::string name, int sampleRate, int channels, std::vector<int16_t> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(channels),
      pcm_(std::move(samples)),
      id_(g_nextClipId++) {
    if (sampleRate_ <= 0 || channels_ < 1 || channels_ > 2)
        throw AudioError("audio clip '" + name_ + "': unsupported format (" +
                         std::to_string(sampleRate_) + " Hz, " + std::to_string(channels_) +
                         " channels)");
    // Drops an incomplete last frame: 7 stereo samples become 6, three frames. The channel check
    // comes first, as 0 channels would divide by zero here.
    if (pcm_.size() % size_t(channels_) != 0)
        pcm_.resize(pcm_.size() - pcm_.size() % size_t(channels_));
}

namespace {
// mpg123 reads from memory through replaced reader callbacks, so it sees the real end of the
// stream (and can seek to read the LAME tag) as it would with a file.
struct Mp3Mem {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};
mpg123_ssize_t Mp3Read(void* u, void* dst, size_t n) {
    auto* m = static_cast<Mp3Mem*>(u);
    // pos never passes the size, because Mp3Seek refuses such targets, so this unsigned
    // subtraction cannot wrap. With 100 bytes left and 4096 asked, 100 are copied; the next call
    // returns 0, which mpg123 takes as the end.
    size_t k = std::min(n, m->bytes->size() - m->pos);
    if (k == 0) return 0;
    std::memcpy(dst, m->bytes->data() + m->pos, k);
    m->pos += k;
    return mpg123_ssize_t(k);
}
off_t Mp3Seek(void* u, off_t off, int whence) {
    auto* m = static_cast<Mp3Mem*>(u);
    off_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? off_t(m->pos)
                                      : off_t(m->bytes->size());
    off_t to = base + off;
    // A target outside the data is refused and pos stays where it was; the size itself is allowed
    // and makes the next read return 0.
    if (to < 0 || to > off_t(m->bytes->size())) return -1;
    m->pos = size_t(to);
    return to;
}
}  // namespace

namespace {
// An mpg123 handle reading MP3 bytes in memory, set to give 16-bit samples at the stream's own
// rate and channel count, gapless.
struct Mp3Handle {
    mpg123_handle* h = nullptr;
    Mp3Mem mem;
    Mp3Handle(const std::vector<uint8_t>* bytes, const std::string& name) : mem{bytes} {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        h = mpg123_new(nullptr, &err);
        if (!h) throw AudioError("audio clip '" + name + "': mp3 decoder unavailable");
        mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
        // One fixed output encoding: 16-bit, whatever rate and channel count the stream has.
        mpg123_format_none(h);
        const long* rates = nullptr;
        size_t nrates = 0;
        mpg123_rates(&rates, &nrates);
        for (size_t i = 0; i < nrates; ++i)
            mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_replace_reader_handle(h, Mp3Read, Mp3Seek, nullptr) != MPG123_OK ||
            mpg123_open_handle(h, &mem) != MPG123_OK) {
            // The destructor does not run when its constructor throws, so the handle is freed
            // here.
            mpg123_delete(h);
            throw AudioError("audio clip '" + name + "': mp3 decoder cannot start");
        }
    }
    ~Mp3Handle() {
        mpg123_close(h);
        mpg123_delete(h);
    }
    // mpg123 keeps a pointer to mem, so this object has to stay at one address.
    Mp3Handle(const Mp3Handle&) = delete;
    Mp3Handle& operator=(const Mp3Handle&) = delete;
};

// Decodes on demand from a streamed clip's bytes. A seek to the start opens the decoder afresh,
// so a song played from the top gives exactly the samples of the decoded clip; mpg123 lands any
// other seek on the exact sample, decoding the frames before it again, which may leave the
// first frames after it a least significant bit off.
class Mp3ClipStream : public ClipStream {
public:
    // Shares ownership of the bytes, so the stream can outlive the clip that opened it. Seek(0) in
    // the body creates the decoder that Read and later seeks use.
    Mp3ClipStream(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string name, int channels,
                  int64_t frames)
        : bytes_(std::move(bytes)), name_(std::move(name)), channels_(channels), frames_(frames) {
        Seek(0);
    }
    // A seek to any other frame reuses the open decoder and clears failed_ when it succeeds, so a
    // stream that ran to its end can be read again from the middle.
    void Seek(int64_t frame) override {
        pos_ = std::clamp<int64_t>(frame, 0, frames_);
        if (pos_ == 0) {
            mp3_.reset();
            mp3_ = std::make_unique<Mp3Handle>(bytes_.get(), name_);
            failed_ = false;
        } else {
            failed_ = mpg123_seek(mp3_->h, off_t(pos_), SEEK_SET) < 0;
        }
    }
    int Read(int16_t* out, int frames) override {
        // Limits the request to what is left of the scanned length: at frame 98000 of 100000, a
        // request for 8192 frames gives 2000. A negative request counts as 0.
        const int want = int(std::min<int64_t>(std::max(frames, 0), frames_ - pos_));
        const size_t bytes = size_t(want) * size_t(channels_) * sizeof(int16_t);
        size_t got = 0;
        while (got < bytes && !failed_) {
            size_t done = 0;
            int r = mpg123_read(mp3_->h, reinterpret_cast<unsigned char*>(out) + got, bytes - got,
                                &done);
            got += done;
            // A fresh decoder announces its format before the first samples; that is no failure,
            // so the loop asks again.
            if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
            if (r != MPG123_OK) failed_ = true;  // the end, or a damaged tail
        }
        // What the decoder could not give is silence, so the clip keeps the length it was
        // scanned at and the music clock never meets a stream shorter than its clip.
        std::memset(reinterpret_cast<unsigned char*>(out) + got, 0, bytes - got);
        // Advances by the frames promised, silence included, not by those decoded, so the total
        // equals frames_ even when the decoder stops early.
        pos_ += want;
        return want;
    }
    int64_t tell() const override { return pos_; }

private:
    // Declared before mp3_ and so destroyed after it, since the decoder reads from this vector.
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::string name_;
    std::unique_ptr<Mp3Handle> mp3_;
    int channels_;
    int64_t frames_;
    int64_t pos_ = 0;
    bool failed_ = false;
};

class PcmClipStream : public ClipStream {
public:
    // Holds only a reference, so the clip must outlive this stream, unlike the MP3 stream.
    explicit PcmClipStream(const AudioClip& clip) : clip_(clip) {}
    void Seek(int64_t frame) override { pos_ = std::clamp<int64_t>(frame, 0, clip_.samples()); }
    int Read(int16_t* out, int frames) override {
        const int n = int(std::min<int64_t>(std::max(frames, 0), clip_.samples() - pos_));
        const size_t ch = size_t(clip_.channels());
        std::memcpy(out, clip_.pcm().data() + size_t(pos_) * ch, size_t(n) * ch * sizeof(int16_t));
        pos_ += n;
        return n;
    }
    int64_t tell() const override { return pos_; }

private:
    const AudioClip& clip_;
    int64_t pos_ = 0;
};
}  // namespace

// Leaves pcm_ empty. The length given must match the bytes, as the stream will deliver exactly
// that many frames, cutting or padding with silence.
AudioClip::AudioClip(std::string name, int sampleRate, int channels, int64_t frames,
                     std::shared_ptr<const std::vector<uint8_t>> mp3)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(channels),
      frames_(std::max<int64_t>(frames, 0)),
      mp3_(std::move(mp3)),
      id_(g_nextClipId++) {
    if (sampleRate_ <= 0 || channels_ < 1 || channels_ > 2)
        throw AudioError("audio clip '" + name_ + "': unsupported format (" +
                         std::to_string(sampleRate_) + " Hz, " + std::to_string(channels_) +
                         " channels)");
    if (!mp3_) throw AudioError("audio clip '" + name_ + "': streamed without its bytes");
}

// Each call makes a reader with its own position, so overlapping voices do not disturb each other.
std::unique_ptr<ClipStream> AudioClip::OpenStream() const {
    if (!mp3_) return std::make_unique<PcmClipStream>(*this);
    return std::make_unique<Mp3ClipStream>(mp3_, name_, channels_, frames_);
}

std::shared_ptr<AudioClip> AudioClip::DecodeMp3(const std::vector<uint8_t>& bytes,
                                                const std::string& name) {
    Mp3Handle mp3(&bytes, name);
    mpg123_handle* h = mp3.h;
    std::vector<int16_t> pcm;
    long rate = 0;
    int channels = 0, enc = 0;
    std::vector<unsigned char> out(1 << 16);
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(h, out.data(), out.size(), &done);
        // Samples are taken before the status is looked at, so a call that returns both data and
        // the end loses nothing.
        if (done > 0) {
            size_t n = done / sizeof(int16_t);
            size_t at = pcm.size();
            if (at + n > kMaxSamples) throw AudioError("audio clip '" + name + "': too long");
            pcm.resize(at + n);
            std::memcpy(pcm.data() + at, out.data(), n * sizeof(int16_t));
        }
        // The first such result comes before the samples and supplies rate and channels. One that
        // follows stored samples is refused, since a clip has a single format.
        if (r == MPG123_NEW_FORMAT) {
            if (!pcm.empty())
                throw AudioError("audio clip '" + name + "': mp3 changes format mid-stream");
            mpg123_getformat(h, &rate, &channels, &enc);
        } else if (r == MPG123_DONE) {
            break;
        } else if (r != MPG123_OK) {
            throw AudioError("audio clip '" + name + "': damaged mp3 (" + mpg123_strerror(h) + ")");
        }
    }
    if (pcm.empty() || rate <= 0 || channels <= 0)
        throw AudioError("audio clip '" + name + "': no mp3 audio frames in " +
                         std::to_string(bytes.size()) + " bytes");
    return std::make_shared<AudioClip>(name, int(rate), channels, std::move(pcm));
}

namespace {
struct Mp3Info {
    long rate = 0;
    int channels = 0;
    int64_t frames = 0;
};
// Format and gapless length from the frame headers alone.
Mp3Info ScanMp3(const std::vector<uint8_t>& bytes, const std::string& name) {
    Mp3Handle mp3(&bytes, name);
    Mp3Info info;
    int enc = 0;
    // The scan walks the whole stream, so that mpg123_length below is exact and not an estimate.
    if (mpg123_getformat(mp3.h, &info.rate, &info.channels, &enc) != MPG123_OK ||
        mpg123_scan(mp3.h) != MPG123_OK)
        throw AudioError("audio clip '" + name + "': no mp3 audio frames in " +
                         std::to_string(bytes.size()) + " bytes");
    const off_t len = mpg123_length(mp3.h);
    // A negative length means an error; it becomes 0 and is refused with the other unusable
    // values, so the casts to size_t further down see positive numbers.
    info.frames = len > 0 ? int64_t(len) : 0;
    if (info.frames <= 0 || info.rate <= 0 || info.channels <= 0)
        throw AudioError("audio clip '" + name + "': no mp3 audio frames in " +
                         std::to_string(bytes.size()) + " bytes");
    if (size_t(info.frames) * size_t(info.channels) > kMaxSamples)
        throw AudioError("audio clip '" + name + "': too long");
    return info;
}
}  // namespace

std::shared_ptr<AudioClip> AudioClip::StreamMp3(std::vector<uint8_t> bytes,
                                                const std::string& name) {
    const Mp3Info info = ScanMp3(bytes, name);
    return std::make_shared<AudioClip>(
        name, int(info.rate), info.channels, info.frames,
        std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

std::shared_ptr<AudioClip> AudioClip::FromMp3(std::vector<uint8_t> bytes, const std::string& name) {
    const Mp3Info info = ScanMp3(bytes, name);
    // At the default of 20 seconds, 882000 frames at 44100 Hz is exactly 20.0 and is decoded; one
    // frame more is streamed. DecodeMp3 opens its own decoder and takes nothing from the scan.
    if (double(info.frames) / double(info.rate) <= streamAboveSeconds)
        return DecodeMp3(bytes, name);
    return std::make_shared<AudioClip>(
        name, int(info.rate), info.channels, info.frames,
        std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

namespace {
struct MemFile {
    const std::vector<uint8_t>* bytes;
    sf_count_t pos = 0;
};
sf_count_t VLen(void* u) {
    return sf_count_t(static_cast<MemFile*>(u)->bytes->size());
}
// Clamps where Mp3Seek refuses: a seek to -10 lands on 0 and one past the end lands on the size,
// so pos stays in range for VRead.
sf_count_t VSeek(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<MemFile*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : VLen(u);
    m->pos = std::clamp<sf_count_t>(base + off, 0, VLen(u));
    return m->pos;
}
sf_count_t VRead(void* dst, sf_count_t n, void* u) {
    auto* m = static_cast<MemFile*>(u);
    sf_count_t k = std::min(n, VLen(u) - m->pos);
    if (k <= 0) return 0;
    std::memcpy(dst, m->bytes->data() + m->pos, size_t(k));
    m->pos += k;
    return k;
}
sf_count_t VWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t VTell(void* u) {
    return static_cast<MemFile*>(u)->pos;
}
}  // namespace

std::shared_ptr<AudioClip> AudioClip::DecodeSndfile(const std::vector<uint8_t>& bytes,
                                                    const std::string& name) {
    MemFile mem{&bytes};
    // Filled by position, so the callbacks must stand in libsndfile's order: length, seek, read,
    // write, tell.
    SF_VIRTUAL_IO io{VLen, VSeek, VRead, VWrite, VTell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!f)
        throw AudioError("audio clip '" + name + "': cannot decode (" + sf_strerror(nullptr) + ")");
    // Closes the file on return and on the throws below, while mem and io still exist.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{f};
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0)
        throw AudioError("audio clip '" + name + "': unsupported format (" +
                         std::to_string(info.samplerate) + " Hz, " + std::to_string(info.channels) +
                         " channels)");
    std::vector<int16_t> pcm;
    std::vector<int16_t> buf(size_t(4096) * size_t(info.channels));
    for (;;) {
        // Counts frames, not samples: a full stereo block is 4096 frames and fills 8192 values of
        // buf.
        sf_count_t got = sf_readf_short(f, buf.data(), 4096);
        if (got <= 0) break;
        size_t n = size_t(got) * size_t(info.channels);
        if (pcm.size() + n > kMaxSamples) throw AudioError("audio clip '" + name + "': too long");
        pcm.insert(pcm.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n));
    }
    if (pcm.empty()) throw AudioError("audio clip '" + name + "': holds no sound");
    return std::make_shared<AudioClip>(name, info.samplerate, info.channels, std::move(pcm));
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::string& path, std::string name) {
    if (name.empty()) name = std::filesystem::path(path).stem().string();
    // Stands outside the try block because ReadAll's message already names the path.
    auto bytes = ReadAll(path);
    try {
        if (Lower(std::filesystem::path(path).extension().string()) == ".mp3")
            return FromMp3(std::move(bytes), name);
        return DecodeSndfile(bytes, name);
    } catch (const AudioError& e) {
        throw AudioError(std::string(e.what()) + " [" + path + "]");
    }
}

// Answers an AudioError with null; other exceptions, such as a failed allocation, pass through to
// the caller.
std::shared_ptr<AudioClip> AudioClip::Load(const std::string& resourcePath) {
    auto file = Resources::Find(resourcePath, {".mp3", ".ogg", ".wav"});
    if (!file) {
        LogErrorF("audio clip not found: ", resourcePath);
        return nullptr;
    }
    try {
        auto slash = resourcePath.find_last_of('/');
        return LoadFile(*file,
                        slash == std::string::npos ? resourcePath : resourcePath.substr(slash + 1));
    } catch (const AudioError& e) {
        LogError(e.what());
        return nullptr;
    }
}

}  // namespace engine
