#pragma once
// The save text as the game uploads it: the save record (data/save_data.h) as JSON,
// gzip-compressed, then Base64 (the kit's ZipUtils). The server only needs the record's
// "version" to refuse an upload older than what it keeps.
//
//   std::optional<int64_t> v = SaveVersionOf(perData);   // nullopt: not a save record
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "data/save_data.h"

namespace tavorix::gameserver {

// The inflated text, or nullopt for damaged Base64 or gzip, or a text over `maxBytes` (so a
// small upload cannot expand into gigabytes).
std::optional<std::string> DecompressSave(const std::string& perData, size_t maxBytes);
std::string CompressSave(const std::string& json);
// The "version" of the record inside, a whole number >= 0, read as the text is unpacked (only a
// piece of it held at a time); nullopt where DecompressSave or SaveData::VersionOf refuses.
std::optional<int64_t> SaveVersionOf(const std::string& perData,
                                     size_t maxBytes = SaveData::kMaxTextBytes);

// The highest save version the game can hold (its version is a 32-bit number).
inline constexpr int64_t kMaxSaveVersion = 2147483647;

// An upload merged into the stored save (MergeSaves of data/save_data.h): the version and the
// packed text to keep. A stored save that does not unpack (or none yet) gives way to the upload
// as it came; nullopt when the upload itself is not a save record.
std::optional<std::pair<int64_t, std::string>> MergeUpload(const std::string& storedPerData,
                                                           const std::string& uploadPerData,
                                                           size_t maxBytes = 8 << 20);

}  // namespace tavorix::gameserver
