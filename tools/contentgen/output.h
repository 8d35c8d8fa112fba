#pragma once
// Where the content build writes: three trees (plain texts, the built-in resources and the
// content-server folder). Every file written or expected from a later step is recorded, so the
// next build can remove what it no longer makes.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace contentgen {

enum class Tree { Plain, Resources, Server };

class Output {
public:
    Output(std::filesystem::path plain, std::filesystem::path resources,
           std::filesystem::path server);

    void Write(Tree tree, const std::string& rel, const std::vector<uint8_t>& bytes);
    void Write(Tree tree, const std::string& rel, const std::string& text);
    // A file another step of the build writes from ours (the encrypted copies).
    void Expect(Tree tree, const std::string& rel);

    std::filesystem::path PathOf(Tree tree, const std::string& rel) const;
    // Removes files the previous full build recorded that this one did not, then records this
    // build's list.
    void Finish(bool full);

private:
    std::string Key(Tree tree, const std::string& rel) const;
    std::filesystem::path roots_[3];
    std::mutex mutex_;
    std::set<std::string> files_;
};

std::string Md5Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);  // throws when unreadable

}  // namespace contentgen
