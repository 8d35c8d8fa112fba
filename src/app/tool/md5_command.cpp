// md5 FILE: the checksum the version file carries for the song lists.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/tool/command.h"

namespace tavorix::tool {
namespace {

int RunMd5(const Args& args) {
    const std::string& path = args.operands[0];
    std::error_code ec;
    // The game's own helper answers "" for a missing file, but a script asking the tool has
    // most likely mistyped a name: silence and status 0 would pass for a checksum.
    if (!std::filesystem::exists(path, ec)) throw ToolError("cannot read " + path + ": no such file");
    if (std::filesystem::is_directory(path, ec))
        throw ToolError("cannot read " + path + ": is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path);

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw ToolError("MD5 is not available");
    char block[16384];
    while (in) {
        in.read(block, sizeof block);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), block, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) throw ToolError("cannot read " + path + ": read error");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &size);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    std::printf("%s\n", out.c_str());
    return 0;
}

const CommandRegistration md5({
    .name = "md5",
    .operands = "FILE",
    .summary = "print the MD5 of a file as 32 lower-case hex digits (a missing file is an error)",
    .minOperands = 1,
    .maxOperands = 1,
    .run = RunMd5,
});

}  // namespace
}  // namespace tavorix::tool
