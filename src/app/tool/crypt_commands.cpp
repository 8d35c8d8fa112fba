// encrypt, decrypt and encrypt-dir: the data-file cipher from the command line. The content
// build encrypts the song lists and level files with these.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/tool/cipher_stream.h"
#include "app/tool/command.h"
#include "app/tool/tool_io.h"
#include "data/aes_utils.h"
#include "data/utf8_text.h"
#include "engine/log.h"

namespace fs = std::filesystem;
using VintrelTools::AESUtils;

namespace tavorix::tool {
namespace {

const char* kKeyHelp =
    "  --key KEY   key text (default: the \"dataFileKey\" setting)\n"
    "  --iv HEX    the 16 IV source bytes as 32 hex digits (default: the \"dataFileIv\" "
    "setting)";

std::string EncryptText(const std::string& plain, const std::string& key, const std::string& what) {
    // The game reads these files as UTF-8; encrypting anything else would ship a file whose
    // text silently differs from its source.
    if (!VintrelTools::Utils::IsValidUtf8(plain)) throw ToolError(what + " is not UTF-8 text");
    return AESUtils::AESEncrypt(plain, key);
}

// encrypt and decrypt stream the file through the cipher, so a file of any size needs the same
// little memory; the target is replaced only once the whole output is written.
int RunStreamed(const Args& args, bool encrypt) {
    const std::string key = CipherKeyFrom(args);
    const std::string& in = args.operands[0];
    std::ifstream input = OpenInputOrThrow(in);
    AtomicOutput out(args.operands[1]);
    try {
        if (encrypt)
            EncryptStream(input, out, key, AESUtils::AesKeyStr());
        else
            DecryptStream(input, out, key, AESUtils::AesKeyStr());
    } catch (const VintrelTools::CipherError& e) {
        throw ToolError(in + ": " + e.what());
    }
    out.Commit();
    return 0;
}

int RunEncrypt(const Args& args) {
    return RunStreamed(args, true);
}

int RunDecrypt(const Args& args) {
    return RunStreamed(args, false);
}

// Every ".json" file under the folder, depth first, a folder's own files before its subfolders,
// each level in name order so the output does not depend on the file system.
void ListJson(const fs::path& folder, std::vector<fs::path>& out) {
    std::vector<fs::path> files, dirs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) {
            dirs.push_back(it->path());
        } else if (it->path().extension() == ".json") {
            files.push_back(it->path());
        }
    }
    if (ec) throw ToolError("cannot list " + folder.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    out.insert(out.end(), files.begin(), files.end());
    for (const auto& d : dirs) ListJson(d, out);
}

int RunEncryptDir(const Args& args) {
    const std::string key = CipherKeyFrom(args);
    const fs::path src(args.operands[0]);
    const fs::path dst(args.operands[1]);
    std::error_code ec;
    if (!fs::is_directory(src, ec))
        throw ToolError("cannot read " + src.string() + ": not a folder");

    std::vector<fs::path> files;
    ListJson(src, files);
    // Everything is read and encrypted before the first write, so bad input writes nothing.
    // The output is flat (one folder), so two sources of the same name would overwrite each
    // other: refuse that too.
    std::map<std::string, std::string> outputs;
    std::map<std::string, fs::path> origin;
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        if (auto it = origin.find(name); it != origin.end()) {
            throw ToolError("two files would be written as " + name + ": " + it->second.string() +
                            " and " + f.string());
        }
        origin[name] = f;
        outputs[name] = EncryptText(ReadFileOrThrow(f.string()), key, f.string());
    }

    engine::LogInfoF("保存的路径:", dst.string());
    engine::LogInfoF("文件数量:", files.size());
    int failed = 0;
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        try {
            WriteFileAtomic((dst / name).string(), outputs[name]);
        } catch (const std::exception& e) {
            engine::LogErrorF("File Create Fail! \n", e.what());
            ++failed;
        }
    }
    if (failed > 0) {
        throw ToolError(std::to_string(failed) + " of " + std::to_string(files.size()) +
                        " files could not be written");
    }
    return 0;
}

const CommandRegistration encrypt({
    .name = "encrypt",
    .operands = "IN OUT",
    .summary = "encrypt a plain JSON data file into its one-line Base64 form",
    .valueOptions = {"--key", "--iv"},
    .minOperands = 2,
    .maxOperands = 2,
    .run = RunEncrypt,
    .details = kKeyHelp,
});

const CommandRegistration decrypt({
    .name = "decrypt",
    .operands = "IN OUT",
    .summary = "decrypt an encrypted data file back to its plain text",
    .valueOptions = {"--key", "--iv"},
    .minOperands = 2,
    .maxOperands = 2,
    .run = RunDecrypt,
    .details = kKeyHelp,
});

const CommandRegistration encryptDir({
    .name = "encrypt-dir",
    .operands = "SRC DST",
    .summary = "encrypt every .json file under SRC (subfolders too) into the folder DST",
    .valueOptions = {"--key", "--iv"},
    .minOperands = 2,
    .maxOperands = 2,
    .run = RunEncryptDir,
    .details = std::string("Output files keep their names (with .json) and land side by side "
                           "in DST.\nNothing is written when any input is bad.\n") +
               kKeyHelp,
});

}  // namespace
}  // namespace tavorix::tool
