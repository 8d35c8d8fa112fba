/*
 * Converts the save record to JSON and back. Writing goes from the record down to its song
 * entries, and ordered_json keeps the keys in insertion order. Reading starts in Parse, which
 * turns text into JSON, and goes on in FromJson, which insists on an object with a usable version.
 * The number helpers return nullopt instead of throwing, so the caller decides whether a bad
 * number is fatal, as for the version, or just ignored.
 */
#include "data/save_data.h"

#include <limits>
#include <optional>
#include <stdexcept>

namespace tavorix {
namespace {

std::optional<int32_t> Int32(const nlohmann::json& v) {
    // is_number_integer() is also true for unsigned values, so those are taken first: one above
    // the int64_t range would wrap in get<int64_t>(). 2147483648 gives nullopt here; 3.0 gives
    // nullopt below because it is a float.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return int32_t(u);
    }
    if (!v.is_number_integer()) return std::nullopt;
    const int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(i);
}

std::optional<int64_t> Version(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<int64_t>();
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json SongSaveData::ToJson() const {
    return {{"id", id}, {"star", star}, {"score", score}, {"unlock", unlock}, {"fav", fav}};
}

nlohmann::ordered_json SaveData::ToJson() const {
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (const SongSaveData& s : songList) songs.push_back(s.ToJson());
    nlohmann::ordered_json j;
    j["isUpdate"] = isUpdate;
    j["version"] = version;
    j["person"] = person.ToJson();
    j["themeList"] = themeList;
    j["songList"] = std::move(songs);
    return j;
}

SaveData SaveData::FromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw std::invalid_argument("a save record is a JSON object");
    SaveData d;
    auto version = j.find("version");
    if (version == j.end()) throw std::invalid_argument("the save record has no \"version\"");
    const auto v = Version(*version);
    if (!v) throw std::invalid_argument("the save record's \"version\" is not a whole number >= 0");
    d.version = *v;
    if (auto it = j.find("isUpdate"); it != j.end() && it->is_boolean()) d.isUpdate = *it;
    if (auto it = j.find("person"); it != j.end() && it->is_object())
        d.person = PersonData::FromJson(*it);
    // Accepted ids keep their order, and duplicates are not merged.
    if (auto it = j.find("themeList"); it != j.end() && it->is_array())
        for (const auto& t : *it)
            if (auto id = Int32(t)) d.themeList.push_back(*id);
    if (auto it = j.find("songList"); it != j.end() && it->is_array()) {
        for (const auto& e : *it) {
            if (!e.is_object()) continue;
            // The id is settled before an entry is built; after that a bad member costs only
            // itself. An entry with id 7 and star "x" is kept with star 0.
            auto idIt = e.find("id");
            if (idIt == e.end()) continue;
            const auto id = Int32(*idIt);
            if (!id) continue;
            SongSaveData s;
            s.id = *id;
            if (auto f = e.find("star"); f != e.end())
                if (auto n = Int32(*f)) s.star = *n;
            if (auto f = e.find("score"); f != e.end())
                if (auto n = Int32(*f)) s.score = *n;
            if (auto f = e.find("unlock"); f != e.end() && f->is_boolean()) s.unlock = *f;
            if (auto f = e.find("fav"); f != e.end() && f->is_boolean()) s.fav = *f;
            d.songList.push_back(s);
        }
    }
    return d;
}

SaveData SaveData::Parse(const std::string& text) {
    // The false turns off parse exceptions: broken text comes back as a discarded value, which is
    // then reported as std::invalid_argument like the other failures.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) throw std::invalid_argument("the save record is not JSON text");
    return FromJson(j);
}

}  // namespace tavorix
