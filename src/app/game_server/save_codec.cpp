#include "app/game_server/save_codec.h"

#include <stdexcept>

#include "data/save_data.h"
#include "engine/file_utils.h"

namespace tavorix::gameserver {

// The game packs its save with the kit's ZipUtils; the server unpacks with the same code so the
// two can never disagree on what a packed save is.
std::optional<std::string> DecompressSave(const std::string& perData, size_t maxBytes) {
    try {
        return VintrelTools::ZipUtils::DecompressString(
            perData, maxBytes > size_t(INT64_MAX) ? INT64_MAX : int64_t(maxBytes));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::string CompressSave(const std::string& json) {
    return VintrelTools::ZipUtils::CompressString(json);
}

std::optional<int64_t> SaveVersionOf(const std::string& perData, size_t maxBytes) {
    const auto json = DecompressSave(perData, maxBytes);
    if (!json) return std::nullopt;
    try {
        return SaveData::Parse(*json).version;
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace tavorix::gameserver
