#pragma once
// The save record: the player's progress as the save file and the game server keep it. The
// game builds it from the device (SaveManager), the game server reads its version to refuse an
// upload older than the copy it keeps; both read and write it with this one definition.
//
//   SaveData d = SaveData::Parse(text);      // throws std::invalid_argument on a damaged record
//   std::string text = d.ToJson().dump();     // keys in the order below
//
// JSON form: "isUpdate" (bool, always false), "version" (whole number >= 0), "person" (the
// player, PersonData), "themeList" (owned scene themes, ascending), "songList" (one entry per
// unlocked level: "id", "star", "score", "unlock", "fav"); then what lets two devices merge:
// "device" (the id of the device that wrote the record), "ballList" (owned balls, ascending) and
// "counters" (each device's earned and spent totals, data/wallet_counters.h) and "settings" (the
// player's settings, each with the time it was last changed:
// {"PlayerBgmVolume": [0.8, 1799999999], ...}). A record of an older build lacks these and
// still reads; its balances are then the person's values, and it brings no settings.
//
//   SaveData both = MergeSaves(mine, theirs);   // nothing of either side is lost
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/person_data.h"
#include "data/wallet_counters.h"

namespace tavorix {

struct SongSaveData {
    int32_t id = 0;  // the level's LevelID
    int32_t star = 0;
    int32_t score = 0;
    bool unlock = true;
    bool fav = false;

    nlohmann::ordered_json ToJson() const;
    friend bool operator==(const SongSaveData&, const SongSaveData&) = default;
};

// One setting as the save carries it: its value (a number) and when it was last changed, in
// seconds of the changing device's clock since 1970 (0: never changed, the default).
struct SettingSave {
    nlohmann::json value;
    int64_t time = 0;
    friend bool operator==(const SettingSave&, const SettingSave&) = default;
};
using SavedSettings = std::map<std::string, SettingSave>;

// Per key, the later change wins; two changes at the same second are ordered by their values,
// so the result does not depend on which copy is `a`.
SavedSettings MergeSettings(const SavedSettings& a, const SavedSettings& b);

struct SaveData {
    bool isUpdate = false;
    int64_t version = 0;
    PersonData person;
    std::vector<int32_t> themeList;
    std::vector<SongSaveData> songList;
    std::string device;
    std::vector<int32_t> ballList;
    DeviceCounters counters;
    SavedSettings settings;

    // The record carries counters (written by this build); without them its balances are the
    // person's "coin" and "power" alone.
    bool HasCounters() const { return !counters.empty(); }

    nlohmann::ordered_json ToJson() const;

    // A record read from outside (the save file, the server's copy, an upload). Throws
    // std::invalid_argument when `j` is not an object or its "version" is missing or not a whole
    // number >= 0: without a version the record cannot be ordered against another. Everything
    // else is read leniently, as PersonData reads: a missing or mistyped value keeps its
    // default, and a theme or song entry that is not a number or an object with a 32-bit "id"
    // is dropped, so one bad entry does not cost the rest of the save.
    static SaveData FromJson(const nlohmann::json& j);
    // FromJson of JSON text; text that is not JSON throws std::invalid_argument too, and so
    // does text past the bounds below, before it costs more than a few times its own size.
    static SaveData Parse(const std::string& text);
    // The "version" alone, read as the text streams past (no tree is built): what the game
    // server needs to order an upload against its copy. nullopt where Parse would throw.
    static std::optional<int64_t> VersionOf(const std::string& text);
    // The same of a text that comes in pieces: `next` gives the next piece, an empty one at the
    // end, and throws when the text cannot be had (damaged packing, past a cap), which gives
    // nullopt. Only the piece at hand is held, and the read stops at the first byte past the
    // bounds, so a text costs one piece of memory whatever its length:
    //   ZipUtils::Inflater in(perData, cap);
    //   SaveData::VersionOf([&] { return in.Next(); });
    static std::optional<int64_t> VersionOf(const std::function<std::string_view()>& next);

    // Bounds on a record from outside. A real save nests four deep and holds a few values per
    // level: these leave room for thousands of levels and stop a hostile record (a few KB that
    // inflate to megabytes of "[" or of tiny values) early.
    static constexpr int kMaxDepth = 16;
    static constexpr size_t kMaxValues = 200'000;
    static constexpr size_t kMaxSettings = 64;  // settings read from one record
    // The largest inflated save text, on the game server and in the game alike.
    static constexpr size_t kMaxTextBytes = 8u << 20;

    friend bool operator==(const SaveData&, const SaveData&) = default;
};

// Two copies of one account's progress as one: the higher version; purchase flags, owned
// themes, balls and levels united; best stars, best scores and the star total as maxima; the
// counters merged device by device (data/wallet_counters.h) and the person's "coin" and "power"
// set to the balances they give, so an older build reading the result sees the true amounts. A
// side without counters (an older build) brings its balances in as the larger value, as such a
// build merges: what it holds beyond the other side's balance is booked to kLegacyDevice. Names,
// the avatar and favourites come from the side with the higher version (`a` when equal). The
// result does not depend on which side is `a` except for those ties, and merging a result with
// either side again changes nothing. Settings merge key by key, the later change winning
// (MergeSettings).
SaveData MergeSaves(const SaveData& a, const SaveData& b);

}  // namespace tavorix
