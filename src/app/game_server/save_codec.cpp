#include "app/game_server/save_codec.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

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
    const auto record = nlohmann::json::parse(*json, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("version");
    if (it == record.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<int64_t>();
    return std::nullopt;
}

}  // namespace tavorix::gameserver
