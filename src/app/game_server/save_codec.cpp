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
    // The version is read as the text is unpacked, piece by piece: neither the text nor a tree
    // of the record is ever held whole, and the read stops at the first byte past the record's
    // bounds, so an upload costs one piece of memory and at most the cap of unpacking.
    try {
        VintrelTools::ZipUtils::Inflater in(
            perData, maxBytes > size_t(INT64_MAX) ? INT64_MAX : int64_t(maxBytes));
        return SaveData::VersionOf([&in] { return in.Next(); });
    } catch (const std::runtime_error&) {
        return std::nullopt;  // not Base64
    }
}

namespace {

std::optional<SaveData> Unpacked(const std::string& perData, size_t maxBytes) {
    if (perData.empty()) return std::nullopt;
    const auto json = DecompressSave(perData, maxBytes);
    if (!json) return std::nullopt;
    try {
        return SaveData::Parse(*json);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::pair<int64_t, std::string>> MergeUpload(const std::string& storedPerData,
                                                           const std::string& uploadPerData,
                                                           size_t maxBytes) {
    const auto upload = Unpacked(uploadPerData, maxBytes);
    if (!upload) return std::nullopt;
    const auto stored = Unpacked(storedPerData, maxBytes);
    if (!stored) return std::pair{upload->version, uploadPerData};
    // The upload leads on equal versions: it is the newer word on names and favourites.
    SaveData merged = MergeSaves(*upload, *stored);
    // A version stored before the server refused out-of-range ones is not carried on.
    if (merged.version > kMaxSaveVersion) merged.version = upload->version;
    return std::pair{merged.version, CompressSave(merged.ToJson().dump())};
}

}  // namespace tavorix::gameserver
