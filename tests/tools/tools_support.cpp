/*
 * Turns files and MP3 data into values the tests can compare. ReadBytes is the base: ReadText
 * copies its result, and Manifest and DecryptFile go through ReadText, so a file that cannot be
 * opened throws in all of them. DecodeMp3 works on bytes already in memory. Setup happens on first
 * use and then stays for the whole process.
 */
#include "tools/tools_support.h"

#include <fcntl.h>
#include <mpg123.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "data/aes_utils.h"
#include "engine/settings.h"

extern char** environ;

namespace tools_test {

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& p) {
    auto b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}

const nlohmann::json& Manifest() {
    // Parsed on the first call only, so later changes to the file are not seen. If reading or
    // parsing throws, the next call tries again.
    static const nlohmann::json m = nlohmann::json::parse(ReadText(PlainDir() / "manifest.json"));
    return m;
}

std::string DecryptFile(const fs::path& p) {
    // Settings that are already loaded stay in place; the default file is loaded only when there
    // are none.
    if (!engine::Settings::IsLoaded()) engine::Settings::Load(engine::Settings::DefaultPath());
    return VintrelTools::AESUtils::AESDecrypt(ReadText(p), VintrelTools::AESUtils::ConfiguredKey());
}

Pcm DecodeMp3(const std::vector<uint8_t>& bytes) {
    static const int init = mpg123_init();
    (void)init;
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) throw std::runtime_error("mpg123_new failed");
    mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Clearing the format list and then allowing only 32-bit float is what makes the cast to float
    // below valid.
    mpg123_format_none(h);
    for (long rate : {22050L, 44100L, 48000L}) {
        mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    // The whole stream is fed before the first read, so a later request for more data means the
    // input is used up.
    if (mpg123_open_feed(h) != MPG123_OK ||
        mpg123_feed(h, bytes.data(), bytes.size()) != MPG123_OK) {
        mpg123_delete(h);
        throw std::runtime_error("mpg123 cannot take the data");
    }
    Pcm pcm;
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(h, buf.data(), buf.size(), &done);
        const float* f = reinterpret_cast<const float*>(buf.data());
        // Samples are kept before the result code is examined, as a call can return data along
        // with it. done counts bytes: a full buffer of 65536 gives 16384 floats.
        pcm.samples.insert(pcm.samples.end(), f, f + done / sizeof(float));
        if (r == MPG123_NEW_FORMAT) {
            int enc = 0;
            mpg123_getformat(h, &pcm.rate, &pcm.channels, &enc);
            continue;
        }
        if (r == MPG123_OK) continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        // The message is copied before the handle it is read from is deleted.
        std::string why = mpg123_strerror(h);
        mpg123_delete(h);
        throw std::runtime_error("mpg123: " + why);
    }
    mpg123_delete(h);
    return pcm;
}

}  // namespace tools_test
