#pragma once
// The save text as the game uploads it: the save record (data/save_data.h) as JSON,
// gzip-compressed, then Base64 (the kit's ZipUtils). The server only needs the record's
// "version" to refuse an upload older than what it keeps.
//
//   std::optional<int64_t> v = SaveVersionOf(perData);   // nullopt: not a save record
#include <cstdint>
#include <optional>
#include <string>

namespace tavorix::gameserver {

// The inflated text, or nullopt for damaged Base64 or gzip, or a text over `maxBytes` (so a
// small upload cannot expand into gigabytes).
std::optional<std::string> DecompressSave(const std::string& perData, size_t maxBytes);
std::string CompressSave(const std::string& json);
// The "version" of the record inside, a whole number >= 0.
std::optional<int64_t> SaveVersionOf(const std::string& perData, size_t maxBytes = 8 << 20);

}  // namespace tavorix::gameserver
