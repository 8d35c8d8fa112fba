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
    static const nlohmann::json m = nlohmann::json::parse(ReadText(PlainDir() / "manifest.json"));
    return m;
}

std::string DecryptFile(const fs::path& p) {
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
    mpg123_format_none(h);
    for (long rate : {22050L, 44100L, 48000L}) {
        mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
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
        pcm.samples.insert(pcm.samples.end(), f, f + done / sizeof(float));
        if (r == MPG123_NEW_FORMAT) {
            int enc = 0;
            mpg123_getformat(h, &pcm.rate, &pcm.channels, &enc);
            continue;
        }
        if (r == MPG123_OK) continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        std::string why = mpg123_strerror(h);
        mpg123_delete(h);
        throw std::runtime_error("mpg123: " + why);
    }
    mpg123_delete(h);
    return pcm;
}

ProcessResult RunProgram(const std::vector<std::string>& argv) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("tavorix-tools-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot make a temp folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace tools_test
