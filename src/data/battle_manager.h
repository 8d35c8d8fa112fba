#pragma once
// The battle mode's participants: the player and three generated opponents, dealt before each
// match with a name from the leaderboard's name pool, an avatar from the content server's pool
// (or none, for the default picture), a country with its flag, an id and a win figure. The run
// and the battle screens fill in scores and results.
//
//   BattleManager* bm = BattleManager::Instance();
//   bm->Match(false);                 // a new match; Match(true) keeps opponents that asked
//   for (const BattleUserData& u : bm->UserList()) ...   // 0 is the player
//
// Countries come from the built-in table "GameData/country" ({"id", "code", "name"} objects);
// flags are the pictures "Country/country_flag" + id. Avatars "robot_avatar_<n>.jpg" (n from
// 100 to 998) are kept in the data folder's "avatar/" and downloaded from the content server
// when missing; a download arrives frames later, and only reaches the participant it was drawn
// for if that participant has not been dealt again meanwhile. The player's country comes from
// an IP lookup (SetCountryCode) through the "ipEchoUrl" and "ipGeoUrl" settings.
//
// Every draw goes through engine::Random. Created on first use (object "BattleManager",
// persists across scene loads). Main thread only; downloads resume on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/ui/sprite.h"
#include "events/managers.h"

namespace tavorix {

using Picture = engine::ui::SpritePtr;

struct CountryData {
    int32_t id = 0;    // the flag picture's number
    std::string code;  // as the geolocation service gives it ("US")
    std::string name;  // shown name ("United States"); "" for a country not in the table
    void Clear() { *this = CountryData(); }
};

struct BattleUserData {
    Picture avatar;     // null: the default picture
    Picture countrySp;  // null: no flag
    std::string userName;
    std::string id;  // myLocalId for the player, "1".."3" for opponents, "" when cleared
    CountryData countryData;
    bool isDeath = false;
    bool isAgain = false;
    bool isWin = false;
    int32_t score = 0;
    int32_t rank = 0;
    int32_t winRate = 0;
    // Which deal the record holds, so a late avatar is not given to the next opponent.
    uint64_t deal = 0;
    int avatarNumber = 0;  // the pool picture drawn for this deal (0: none)

    void Clear();
};

class BattleManager : public SelfCreatingManager<BattleManager> {
public:
    static constexpr const char* kName = "BattleManager";
    static constexpr const char* kCountryResource = "GameData/country";
    static constexpr const char* kFlagPrefix = "Country/country_flag";
    static constexpr const char* kIpEchoSetting = "ipEchoUrl";
    static constexpr const char* kIpGeoSetting = "ipGeoUrl";
    static constexpr int avatarFirst = 100;
    static constexpr int avatarLast = 998;
    static constexpr int noAvatarPercent = 30;
    static constexpr int participants = 4;
    static constexpr int64_t maxAvatarBytes = 2 * 1024 * 1024;
    static constexpr int requestTimeoutSeconds = 15;

    // Deals the participants of a new match (again: a rematch, which keeps every opponent that
    // asked for one). The player's record is filled once and then kept; every record's match
    // fields start from zero; the win figures are refreshed.
    void Match(bool again);

    std::vector<BattleUserData>& UserList() { return userList_; }
    const std::vector<CountryData>& CountryDataList() const { return countryDataList_; }
    void SetCountryDataList(std::vector<CountryData> list) { countryDataList_ = std::move(list); }

    void InitMydata();
    std::string RandomName() const;
    // 30 % no avatar; otherwise a picture of the pool, from the data folder or downloaded.
    void RandomAvatar(int index);
    void RandomCountrySp(int index);
    CountryData RandomCountryCode() const;
    // The flag of data.id, or null when there is no such picture (id 0, a missing file).
    Picture GetCountrySprite(const CountryData& data);
    void SetMyCountryData(const std::string& code);
    static void SaveMyCountryCode(const std::string& code);
    static std::string GetMyCountryCode();

    // The IP country lookup: asks the echo service for the public address, then the
    // geolocation service for "/" + address + "/json/", and stores the answer's "country_code".
    // Runs as a routine of the manager; `done` (optional) hears whether a code was stored.
    void SetCountryCode(std::function<void(bool stored)> done = {});

    // Off: a pool picture missing from the data folder is not fetched (the participant shows the
    // default picture). For tools, which run no frames for a download to finish in.
    void SetAvatarDownloads(bool on) { avatarDownloads_ = on; }
    // Avatar downloads still under way (tests wait for them).
    int PendingAvatars() const { return pendingAvatars_; }
    static std::string AvatarFileName(int number);  // "robot_avatar_<n>.jpg"
    // A picture file of the pool as a picture; null (and the file deleted) when it does not
    // decode or is the decoder's 8x8 stand-in for an unreadable image.
    static Picture LoadAvatarFile(const std::string& path);
    // The text is a plain IPv4 or IPv6 address (it becomes part of the lookup's path).
    static bool IsIpAddress(const std::string& text);
    // The text is a country code as the lookup gives it: two or three ASCII letters.
    static bool IsCountryCode(const std::string& text);

protected:
    void OnManagerAwake() override;

private:
    void LoadCountries();
    engine::Routine DownloadAvatar(int index, uint64_t deal, int number, std::string path);
    engine::Routine CountryLookup(std::function<void(bool)> done);

    std::vector<BattleUserData> userList_;
    std::vector<CountryData> countryDataList_;
    std::map<int32_t, Picture> flags_;  // loaded flags by id (null: none)
    uint64_t nextDeal_ = 0;
    int pendingAvatars_ = 0;
    bool avatarDownloads_ = true;
};

}  // namespace tavorix
