#include "app/tool/tool_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/tool/command.h"
#include "data/aes_utils.h"

namespace fs = std::filesystem;

namespace tavorix::tool {

std::ifstream OpenInputOrThrow(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ToolError("cannot read " + path + ": no such file");
    if (fs::is_directory(path, ec)) throw ToolError("cannot read " + path + ": is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    return in;
}

std::string ReadFileOrThrow(const std::string& path) {
    std::ifstream in = OpenInputOrThrow(path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ToolError("cannot read " + path + ": read error");
    return text.str();
}

namespace {

[[noreturn]] void WriteFailed(const std::string& path, const std::string& why) {
    throw ToolError("cannot write " + path + ": " + why);
}

// The file's own permissions when it exists, else what a new file gets under the umask.
mode_t ModeFor(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path) : shown_(path) {
    if (path == "-") {
        std::cout.flush();
        std::fflush(stdout);
        shown_ = "standard output";
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        return;
    }
    fs::path target(path);
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(target, ec);
    const fs::file_status st = fs::status(target, ec);
    switch (st.type()) {
        case fs::file_type::character:
        case fs::file_type::fifo:
            // A terminal, /dev/null, a pipe or FIFO: there is nothing to replace, the bytes go
            // straight in.
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) WriteFailed(path, std::strerror(errno));
            return;
        case fs::file_type::directory:
            WriteFailed(path, "is a folder");
        case fs::file_type::block:
        case fs::file_type::socket:
            WriteFailed(path, "is neither a file, a character device nor a pipe");
        case fs::file_type::not_found:
            // A link that points nowhere: whatever it was meant to name, the tool will not guess.
            if (fs::is_symlink(link)) WriteFailed(path, "is a symbolic link to a missing file");
            break;
        default:
            break;
    }
    if (fs::is_symlink(link)) {
        // The link stays a link; the file it names gets the new content.
        target = fs::canonical(target, ec);
        if (ec) WriteFailed(path, "cannot follow the symbolic link: " + ec.message());
    }
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            throw ToolError("cannot create folder " + target.parent_path().string() + ": " +
                            ec.message());
    }
    // Through a temporary file in the same folder and a rename over the target, so the target
    // is either the old file or the complete new one. mkstemp creates the name exclusively:
    // nothing already lying there is followed or reused.
    target_ = target.string();
    temp_ = target_ + ".tmp-XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) WriteFailed(path, std::strerror(errno));
    if (::fchmod(fd_, ModeFor(target)) != 0) {
        const int err = errno;
        Discard();
        WriteFailed(path, std::strerror(err));
    }
}

AtomicOutput::~AtomicOutput() {
    if (!committed_) Discard();
}

void AtomicOutput::Discard() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void AtomicOutput::Write(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) WriteFailed(shown_, n < 0 ? std::strerror(errno) : "nothing written");
        done += static_cast<size_t>(n);
    }
}

void AtomicOutput::Commit() {
    if (committed_) return;
    if (temp_.empty()) {
        // Written straight through: closing is all there is.
        if (ownsFd_ && ::close(fd_) != 0 && errno != EINTR) {
            fd_ = -1;
            WriteFailed(shown_, std::strerror(errno));
        }
        fd_ = -1;
        committed_ = true;
        return;
    }
    if (::fsync(fd_) != 0) WriteFailed(shown_, std::strerror(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) WriteFailed(shown_, std::strerror(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) WriteFailed(shown_, std::strerror(errno));
    temp_.clear();
    committed_ = true;
}

void WriteFileAtomic(const std::string& path, const std::string& data) {
    AtomicOutput out(path);
    out.Write(data.data(), data.size());
    out.Commit();
}

namespace {

std::vector<uint8_t> ParseHex16(const std::string& hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> out;
    if (hex.size() != 32) throw UsageError("--iv takes 32 hex digits (16 bytes)");
    for (size_t i = 0; i < 32; i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) throw UsageError("--iv takes 32 hex digits (16 bytes)");
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

std::string CipherKeyFrom(const Args& args) {
    if (auto iv = args.Value("--iv")) {
        VintrelTools::AESUtils::SetIvSource(ParseHex16(*iv));
    } else {
        LoadSettings();
    }
    if (auto key = args.Value("--key")) return *key;
    LoadSettings();
    return VintrelTools::AESUtils::ConfiguredKey();
}

}  // namespace tavorix::tool
