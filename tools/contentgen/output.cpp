/*
 * Puts generated files below three root folders and keeps the set of their "tree/path" keys, the
 * basis for deleting stale files later. Write and Expect both add keys, under a mutex, so several
 * threads may produce files at once. Finish compares the set with the list saved in the plain
 * root, deletes what is no longer named and saves the new list. It reads the set without the lock,
 * so it has to run after all writers are done.
 */
#include "contentgen/output.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace contentgen {

namespace fs = std::filesystem;

namespace {
// Same order as the Tree values and roots_, since one index serves all three.
const char* const kTreeNames[] = {"plain", "resources", "server"};
const char* const kListName = "generated-files.txt";
}  // namespace

Output::Output(fs::path plain, fs::path resources, fs::path server)
    : roots_{std::move(plain), std::move(resources), std::move(server)} {}

fs::path Output::PathOf(Tree tree, const std::string& rel) const {
    return roots_[static_cast<int>(tree)] / fs::path(rel);
}

std::string Output::Key(Tree tree, const std::string& rel) const {
    return std::string(kTreeNames[static_cast<int>(tree)]) + "/" + rel;
}

void Output::Write(Tree tree, const std::string& rel, const std::vector<uint8_t>& bytes) {
    fs::path p = PathOf(tree, rel);
    fs::create_directories(p.parent_path());
    // Written beside and renamed, so a crash never leaves half a file under the real name.
    fs::path tmp = p;
    // The temporary file sits in the target's own folder, which keeps the rename within one file
    // system.
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + p.string());
    }
    fs::rename(tmp, p);
    // The lock covers only the set, so threads writing different files do not wait for each
    // other's disk work.
    std::lock_guard<std::mutex> lock(mutex_);
    files_.insert(Key(tree, rel));
}

void Output::Write(Tree tree, const std::string& rel, const std::string& text) {
    Write(tree, rel, std::vector<uint8_t>(text.begin(), text.end()));
}

void Output::Expect(Tree tree, const std::string& rel) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.insert(Key(tree, rel));
}

void Output::Finish(bool full) {
    if (!full) return;  // a partial build knows only part of the list
    const fs::path list = roots_[0] / kListName;
    std::ifstream in(list);
    std::string line;
    // On a first build there is no list to open, so the loop body does not run.
    while (std::getline(in, line)) {
        if (line.empty() || files_.count(line)) continue;
        auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string tree = line.substr(0, slash), rel = line.substr(slash + 1);
        for (int t = 0; t < 3; ++t) {
            if (tree != kTreeNames[t] || rel.find("..") != std::string::npos) continue;
            // Passing an error code keeps a file that is already gone, or cannot be removed, from
            // stopping the build.
            std::error_code ec;
            fs::remove(roots_[t] / rel, ec);
        }
    }
    std::string text;
    // The set is sorted, so the list does not depend on the order in which threads finished.
    for (const std::string& f : files_) text += f + "\n";
    fs::create_directories(roots_[0]);
    std::ofstream out(list, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + list.string());
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr)) {
        throw std::runtime_error("MD5 failed");
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0x3f becomes "3f", and MD5's 16 bytes become 32 lowercase
        // digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

}  // namespace contentgen
