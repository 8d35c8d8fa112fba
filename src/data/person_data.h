#pragma once
// A person: a row of a generated leaderboard, and the player's record inside the save.
//
// JSON form (the save's "person" object): "name", "avatar", "userId", "openId" (texts),
// "isVIP", "isRemoveAd", "isUnlimited" (bools), "coin", "star", "power" (numbers).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tavorix {

struct PersonData {
    std::string name;
    std::string avatar;  // "1" in generated entries; in a save the local path of the avatar
    std::string userId;  // "" for generated entries; GameConfig::myLocalId for the player
    std::string openId;  // always ""
    bool isVIP = false;
    bool isRemoveAd = false;
    bool isUnlimited = false;
    int32_t coin = 0;
    int32_t star = 0;
    int32_t power = 0;

    nlohmann::ordered_json ToJson() const;
    // Fills the fields the object carries by name; a missing key, or a value of the wrong kind
    // (a text where a number belongs, a number out of the 32-bit range), keeps the field's
    // default. Throws std::invalid_argument when `j` is not an object.
    static PersonData FromJson(const nlohmann::json& j);

    friend bool operator==(const PersonData&, const PersonData&) = default;
};

}  // namespace tavorix
