#pragma once
// Procedural pictures: song covers and the robot avatars of the battle mode, written as JPEG.
#include <cstdint>
#include <string>
#include <vector>

namespace contentgen {

// A TrueType font read once (the covers print the song's initials and name).
class Font {
public:
    explicit Font(const std::string& path);  // throws std::runtime_error when unreadable
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

std::vector<uint8_t> MakeCover(const std::string& title, int songId, const Font& font,
                               int size = 256);
std::vector<uint8_t> MakeAvatar(int number, int size = 128);

}  // namespace contentgen
