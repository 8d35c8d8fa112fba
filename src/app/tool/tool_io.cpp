#include "app/tool/tool_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/tool/command.h"
#include "data/aes_utils.h"

namespace fs = std::filesystem;

namespace tavorix::tool {

std::string ReadFileOrThrow(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ToolError("cannot read " + path + ": no such file");
    if (fs::is_directory(path, ec)) throw ToolError("cannot read " + path + ": is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ToolError("cannot read " + path + ": read error");
    return text.str();
}

void WriteFileAtomic(const std::string& path, const std::string& data) {
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            throw ToolError("cannot create folder " + target.parent_path().string() + ": " +
                            ec.message());
    }
    if (fs::is_directory(target, ec)) throw ToolError("cannot write " + path + ": is a folder");
    const fs::path temp = target.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            throw ToolError("cannot write " + path + ": write error");
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw ToolError("cannot write " + path + ": " + ec.message());
    }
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
