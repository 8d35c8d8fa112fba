/*
 * Turns mono float samples into complete MP3 or WAV files held in memory. Both writers first
 * convert to 16-bit PCM through the same helper; the MP3 path then feeds LAME in chunks, flushes
 * it and finally fills in the tag frame at the start, while the WAV path writes a 44-byte header
 * followed by the samples.
 */
#include "contentgen/encode.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "contentgen/dsp.h"

namespace contentgen {

namespace {

// Swallows LAME's own messages; failures are noticed through return codes instead.
void Quiet(const char*, va_list) {}

std::vector<short> ToPcm16(const std::vector<float>& samples) {
    std::vector<short> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Clamping comes before scaling because a louder sample would not fit in a short. 1.0
        // gives 32767, -1.0 gives -32767 and 0.5 rounds to 16384.
        double v = std::clamp(static_cast<double>(samples[i]), -1.0, 1.0) * 32767.0;
        pcm[i] = static_cast<short>(std::lround(v));
    }
    return pcm;
}

}  // namespace

std::vector<uint8_t> EncodeMp3(const std::vector<float>& samples, const Mp3Settings& settings) {
    // The deleter closes the encoder on every exit, including the throws below.
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> gf(lame_init(), lame_close);
    if (!gf) throw std::runtime_error("lame_init failed");
    lame_set_errorf(gf.get(), Quiet);
    lame_set_debugf(gf.get(), Quiet);
    lame_set_msgf(gf.get(), Quiet);
    lame_set_num_channels(gf.get(), 1);
    lame_set_in_samplerate(gf.get(), kSampleRate);
    // Without an explicit output rate LAME may choose a lower one for a low bitrate.
    lame_set_out_samplerate(gf.get(), kSampleRate);
    lame_set_mode(gf.get(), MONO);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), settings.kbps);
    lame_set_quality(gf.get(), settings.quality);
    // The tag frame carries the exact sample count; no ID3 tags, so the tag frame is first.
    lame_set_bWriteVbrTag(gf.get(), 1);
    lame_set_write_id3tag_automatic(gf.get(), 0);
    // Applies the settings, so they must all be made before this call.
    if (lame_init_params(gf.get()) < 0) throw std::runtime_error("lame_init_params failed");

    std::vector<short> pcm = ToPcm16(samples);
    std::vector<uint8_t> out;
    out.reserve(samples.size() / 4 + 8192);
    const size_t chunk = 8192;
    // LAME's worst case is 1.25 bytes per sample plus 7200: 17440 bytes for a chunk of 8192.
    std::vector<unsigned char> buf(chunk * 5 / 4 + 7200);
    for (size_t pos = 0; pos < pcm.size(); pos += chunk) {
        int n = static_cast<int>(std::min(chunk, pcm.size() - pos));
        int got = lame_encode_buffer(gf.get(), pcm.data() + pos, pcm.data() + pos, n, buf.data(),
                                     static_cast<int>(buf.size()));
        if (got < 0) throw std::runtime_error("lame_encode_buffer failed: " + std::to_string(got));
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    // Drains the samples LAME still holds. This has to precede the tag, whose totals cover the
    // whole stream.
    int got = lame_encode_flush(gf.get(), buf.data(), static_cast<int>(buf.size()));
    if (got < 0) throw std::runtime_error("lame_encode_flush failed");
    out.insert(out.end(), buf.begin(), buf.begin() + got);

    std::vector<unsigned char> tag(8192);
    size_t tagSize = lame_get_lametag_frame(gf.get(), tag.data(), tag.size());
    if (tagSize == 0 || tagSize > out.size()) throw std::runtime_error("no LAME tag frame");
    // LAME reserved this first frame while encoding, so the finished tag overwrites it in place
    // and the length stays the same.
    std::memcpy(out.data(), tag.data(), tagSize);
    return out;
}

std::vector<uint8_t> EncodeWav(const std::vector<float>& samples) {
    std::vector<short> pcm = ToPcm16(samples);
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    // Shifts write the low byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC
    // 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    // Counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for the
    // data chunk's header, plus the samples.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kSampleRate);
    // Bytes per second: 44100 samples of 2 bytes make 88200. The next two fields are bytes per
    // sample frame and bits per sample.
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (short s : pcm) u16(static_cast<uint16_t>(s));
    return out;
}

}  // namespace contentgen
