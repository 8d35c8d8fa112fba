/*
 * Fills the participants of a battle: slot 0 is the local player, the other slots are opponents
 * made up from random names, avatars, countries and win rates. OnManagerAwake must run before
 * Match, because it sizes the list that Match indexes and loads the countries that opponents draw
 * from. An avatar missing on disk is fetched by a coroutine that may finish after its slot was
 * dealt again, so each deal has its own number to compare. A separate lookup finds the player's
 * country through two web requests and stores the code in the preferences, where InitMydata picks
 * it up for later matches.
 */
#include "data/battle_manager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "data/game_config.h"
#include "data/player_account.h"
#include "data/player_keys.h"
#include "data/rank_manager.h"
#include "engine/log.h"
#include "engine/net/miss_cache.h"
#include "engine/net/web_request.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/render/texture.h"
#include "engine/resources.h"
#include "engine/settings.h"

namespace tavorix {
namespace {

namespace fs = std::filesystem;
using Keys = PlayerPrefsKeys;

// The sum is taken in 64 bits and then clamped: 2147483600 + 99 is 2147483699 and comes back as
// 2147483647 instead of overflowing.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(
        int64_t(a) + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A picture file as a picture, or null with an error line. The decoder's stand-in for an image
// it cannot read is an 8-pixel-wide or -high texture; it counts as unreadable.
Picture LoadPicture(const std::string& path, const std::string& name) {
    try {
        auto tex = engine::Texture::LoadFile(path, name);
        // One side of exactly 8 is enough, so a real picture of 8 by 200 pixels is refused as
        // well.
        if (!tex || tex->width() == 8 || tex->height() == 8) {
            engine::LogErrorF("picture ", path, " is not a readable image");
            return nullptr;
        }
        return engine::ui::CreateSprite(name, tex->width(), tex->height(), tex->pixels());
    } catch (const std::exception& e) {
        // Exceptions end here, so callers, among them the download coroutine, have only a null
        // picture to handle.
        engine::LogErrorF("picture ", path, " not loaded: ", e.what());
        return nullptr;
    }
}

// Answers go into the log: keep them to one line of bounded length.
std::string ForLog(const std::string& text) {
    std::string out = text.substr(0, 400);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (text.size() > out.size()) out += "...";
    return out;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    // Empty or all-blank text ends here; substr with npos as its start would throw.
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, uint64_t tag) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The tag goes into the temporary name so that two writers of the same path with different
    // tags do not share one partial file.
    const std::string part = path + ".part" + std::to_string(tag);
    {
        // The inner block closes the stream, and with that flushes it, before the file is renamed.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            fs::remove(part, ec);
            return false;
        }
    }
    fs::rename(part, path, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

}  // namespace

// The emptied id is what tells Match to deal the slot anew. The deal number is left alone here;
// Match gives the slot its next one.
void BattleUserData::Clear() {
    isDeath = isAgain = isWin = false;
    rank = winRate = score = 0;
    userName.clear();
    id.clear();
    countryData.Clear();
    avatar.reset();
    countrySp.reset();
    avatarNumber = 0;
}

// Meant to run once: LoadCountries appends to the country list without emptying it first.
void BattleManager::OnManagerAwake() {
    userList_.resize(participants);
    LoadCountries();
}

void BattleManager::LoadCountries() {
    std::optional<std::string> text = engine::Resources::LoadText(kCountryResource);
    if (!text) {
        engine::LogErrorF("BattleManager: ", kCountryResource,
                          " not found; opponents show no country");
        return;
    }
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {  // a syntax error or a number out of range
        engine::LogErrorF("BattleManager: ", kCountryResource, " is not JSON (", e.what(),
                          "); opponents show no country");
        return;
    }
    if (!root.is_array()) {
        engine::LogErrorF("BattleManager: ", kCountryResource, " is not a JSON array");
        return;
    }
    for (size_t i = 0; i < root.size(); ++i) {
        const nlohmann::json& e = root[i];
        auto id = e.is_object() ? e.find("id") : e.end();
        auto code = e.is_object() ? e.find("code") : e.end();
        // The order of the tests matters: the type is checked before each get, and the range
        // before the id is narrowed to 32 bits below. One bad entry costs only itself; the loop
        // goes on with the next.
        const bool ok = e.is_object() && id != e.end() && id->is_number_integer() &&
                        id->get<int64_t>() >= 1 && id->get<int64_t>() <= 1000000 &&
                        code != e.end() && code->is_string() &&
                        IsCountryCode(code->get<std::string>());
        if (!ok) {
            engine::LogErrorF(
                "BattleManager: ", kCountryResource, " entry ", i,
                " skipped: needs an \"id\" from 1 and a two- or three-letter \"code\"");
            continue;
        }
        CountryData c;
        c.id = static_cast<int32_t>(id->get<int64_t>());
        c.code = code->get<std::string>();
        // The name is optional; without one the country keeps an empty or default name and can
        // still be drawn.
        auto name = e.find("name");
        if (name != e.end() && name->is_string()) c.name = name->get<std::string>();
        countryDataList_.push_back(std::move(c));
    }
    engine::LogInfoF("BattleManager: ", countryDataList_.size(), " countries");
}

// Deals the slots for a new match. A slot whose id is still set keeps its name, picture and
// country, while the per-match values at the end of the loop are reset for each slot.
void BattleManager::Match(bool again) {
    const int32_t wins = PlayerAccount::Get().BattleGameNumWin();
    for (int i = 0; i < participants; ++i) {
        BattleUserData& r = userList_[static_cast<size_t>(i)];
        // In a rematch, an opponent with isAgain set stays and one without it is cleared and
        // replaced. Without again, all opponents are cleared. The local player is recognised by id
        // and kept in both cases.
        if (!(again && r.isAgain) && r.id != GameConfig::myLocalId) r.Clear();
        if (r.id.empty()) {
            // Taken before RandomAvatar, which hands this number to the download it may start.
            r.deal = ++nextDeal_;
            if (i == 0) {
                InitMydata();
            } else {
                r.userName = RandomName();
                RandomAvatar(i);
                RandomCountrySp(i);
                r.id = std::to_string(i);
                // An opponent gets 1 to 99 more than the player's own wins: with 10 wins that is
                // 11 to 109.
                r.winRate = SaturatingAdd(wins, engine::Random::RangeInclusive(1, 99));
            }
        }
        // Set again for a player whose slot was kept, since InitMydata runs only when the slot is
        // dealt and the wins may have grown since.
        if (i == 0) r.winRate = wins;
        r.score = 0;
        r.rank = 0;
        r.isWin = false;
        r.isDeath = false;
        // Consent to a rematch counts for one match only; it has to be set again before the next
        // Match(true).
        r.isAgain = false;
    }
}

void BattleManager::InitMydata() {
    BattleUserData& me = userList_[0];
    if (engine::Prefs::GetString(Keys::facebookIsLoggedIn, "") == "true") {
        const std::string path = engine::Prefs::GetString(Keys::facebookAvatarPath, "");
        std::error_code ec;
        // This goes through LoadPicture and not LoadAvatarFile, so an unreadable picture of the
        // player is reported but not deleted.
        if (!path.empty() && fs::is_regular_file(path, ec))
            me.avatar = LoadPicture(path, "social_avatar");
    }
    me.userName = "You";
    // A country found by an earlier lookup is the player's from the first match on.
    if (me.countryData.code.empty()) {
        const std::string stored = GetMyCountryCode();
        // A stored code that matches no loaded country changes nothing, and the player then shows
        // no flag from it.
        if (!stored.empty()) SetMyCountryData(stored);
    }
    me.countrySp = GetCountrySprite(me.countryData);
    me.id = GameConfig::myLocalId;
    me.winRate = PlayerAccount::Get().BattleGameNumWin();
}

std::string BattleManager::RandomName() const {
    return RankManager::Instance()->RandomUserName();
}

// The same name serves for the file on disk and for the download address, for example
// "robot_avatar_7.jpg" for 7.
std::string BattleManager::AvatarFileName(int number) {
    return "robot_avatar_" + std::to_string(number) + ".jpg";
}

// RandomAvatar takes the mere presence of a file as a finished download, so a damaged one left in
// place would be tried again at each draw of its number and never replaced.
Picture BattleManager::LoadAvatarFile(const std::string& path) {
    Picture pic = LoadPicture(path, fs::path(path).filename().string());
    if (!pic) {
        // Removed so that a later match downloads it again.
        std::error_code ec;
        fs::remove(path, ec);
    }
    return pic;
}

void BattleManager::RandomAvatar(int index) {
    if (index < 0 || index >= participants) return;
    BattleUserData& r = userList_[static_cast<size_t>(index)];
    r.avatar.reset();
    r.avatarNumber = 0;
    // The same Range call picks list indexes in RandomCountryCode, so its upper bound is left out:
    // draws run from 0 to 99, and a noAvatarPercent of 20 would leave 20 of 100 without a picture.
    // avatarNumber then stays 0.
    if (engine::Random::Range(0, 100) < noAvatarPercent) return;
    const int number = engine::Random::RangeInclusive(avatarFirst, avatarLast);
    // Noted before any picture exists, because DownloadAvatar compares it on return.
    r.avatarNumber = number;
    const std::string path = GameConfig::avatarPatch() + AvatarFileName(number);
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        r.avatar = LoadAvatarFile(path);
        // Returns even when the file turned out unreadable; the fresh download waits for a later
        // draw.
        return;
    }
    if (avatarDownloads_) StartRoutine(DownloadAvatar(index, r.deal, number, path));
}

// The path is taken by value because the coroutine goes on after RandomAvatar, whose local string
// it was, has returned.
engine::Routine BattleManager::DownloadAvatar(int index, uint64_t deal, int number,
                                              std::string path) {
    std::string url;
    try {
        url = GameConfig::avatarURL() + AvatarFileName(number);
    } catch (const std::exception& e) {
        engine::LogErrorF("BattleManager: no avatar download: ", e.what());
        co_return;
    }
    // An avatar that failed lately waits out its pause: the stand-in picture stays meanwhile.
    if (!engine::net::PictureMisses().MayAsk(url)) co_return;
    // Raised and lowered right around the request, with no exit in between, so the count covers
    // only transfers under way.
    ++pendingAvatars_;
    auto req = engine::net::WebRequest::Get(url);
    req->SetTimeoutSeconds(requestTimeoutSeconds);
    req->SetMaxBytes(maxAvatarBytes);
    co_await req->Send();
    --pendingAvatars_;
    if (!req->error().empty()) {
        if (engine::net::PictureMisses().Failed(url))
            engine::LogErrorF("BattleManager: avatar ", url, " not downloaded: ", req->error(),
                              " (asked again after a pause that grows while it fails)");
        co_return;
    }
    // Recorded before the file is written: a disk error is not the server's failure and must not
    // make the address wait out a pause.
    engine::net::PictureMisses().Succeeded(url);
    // The deal number serves as the tag, so two slots fetching the same avatar at once write
    // separate partial files.
    if (!WriteFileAtomic(path, req->data(), deal)) {
        engine::LogErrorF("BattleManager: cannot write ", path);
        co_return;
    }
    Picture pic = LoadAvatarFile(path);
    // The slot is looked up only after the wait, so no reference is held across it. A picture that
    // comes too late for its slot still stays on disk for later draws.
    BattleUserData& r = userList_[static_cast<size_t>(index)];
    // The participant may have been dealt again while the picture travelled.
    if (pic && r.deal == deal && r.avatarNumber == number) r.avatar = std::move(pic);
}

void BattleManager::RandomCountrySp(int index) {
    if (index < 0 || index >= participants || countryDataList_.empty()) return;
    BattleUserData& r = userList_[static_cast<size_t>(index)];
    r.countryData = RandomCountryCode();
    r.countrySp = GetCountrySprite(r.countryData);
}

CountryData BattleManager::RandomCountryCode() const {
    if (countryDataList_.empty()) return CountryData();
    return countryDataList_[static_cast<size_t>(
        engine::Random::Range(0, static_cast<int>(countryDataList_.size())))];
}

Picture BattleManager::GetCountrySprite(const CountryData& data) {
    // Loaded countries have ids from 1, so zero or less means that no country is known.
    if (data.id <= 0) return nullptr;
    auto it = flags_.find(data.id);
    if (it != flags_.end()) return it->second;
    const std::string resource = kFlagPrefix + std::to_string(data.id);
    Picture pic;
    if (auto file = engine::Resources::Find(resource, {".png", ".jpg"}))
        pic = LoadPicture(*file, resource);
    else
        engine::LogErrorF("BattleManager: no flag picture ", resource);
    // A null picture is stored too, so a missing or unreadable flag is searched for and logged
    // once and not at each match.
    flags_[data.id] = pic;
    return pic;
}

// Codes are compared exactly, letter case included, and the first match wins. An unknown code
// leaves the player's country as it was.
void BattleManager::SetMyCountryData(const std::string& code) {
    for (const CountryData& c : countryDataList_) {
        if (c.code != code) continue;
        userList_[0].countryData = c;
        userList_[0].countrySp = GetCountrySprite(c);
        return;
    }
}

void BattleManager::SaveMyCountryCode(const std::string& code) {
    engine::Prefs::SetString(Keys::mycountrycode, code);
}

std::string BattleManager::GetMyCountryCode() {
    return engine::Prefs::GetString(Keys::mycountrycode, "");
}

bool BattleManager::IsIpAddress(const std::string& text) {
    if (text.empty() || text.size() > 45) return false;
    unsigned char buf[16];
    return inet_pton(AF_INET, text.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool BattleManager::IsCountryCode(const std::string& text) {
    if (text.size() < 2 || text.size() > 3) return false;
    // Spelled-out ASCII ranges do not depend on the locale, as isalpha would.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

void BattleManager::SetCountryCode(std::function<void(bool)> done) {
    StartRoutine(CountryLookup(std::move(done)));
}

// done is a parameter by value and so lives in the coroutine's frame, which keeps the reference in
// finish valid across both waits. Each way out calls finish first; a new early exit has to do the
// same or the caller is left waiting.
engine::Routine BattleManager::CountryLookup(std::function<void(bool)> done) {
    auto finish = [&done](bool stored) {
        if (done) done(stored);
    };
    std::string echoUrl, geoUrl;
    try {
        echoUrl = engine::Settings::GetString(kIpEchoSetting);
        geoUrl = engine::Settings::GetString(kIpGeoSetting);
    } catch (const std::exception& e) {
        engine::LogErrorF("IP lookup: ", e.what());
        finish(false);
        co_return;
    }
    auto echo = engine::net::WebRequest::Get(echoUrl);
    echo->SetTimeoutSeconds(requestTimeoutSeconds);
    echo->SetMaxBytes(1024);
    co_await echo->Send();
    if (!echo->error().empty()) {
        engine::LogErrorF("IP lookup: ", echoUrl, ": ", echo->error());
        finish(false);
        co_return;
    }
    // The address becomes part of the next request's path: only a plain address goes there.
    const std::string ip = Trim(echo->text());
    if (!IsIpAddress(ip)) {
        engine::LogErrorF("IP lookup: ", echoUrl, " answered no IP address: \"", ForLog(ip), "\"");
        finish(false);
        co_return;
    }
    while (!geoUrl.empty() && geoUrl.back() == '/') geoUrl.pop_back();
    const std::string url = geoUrl + "/" + ip + "/json/";
    auto geo = engine::net::WebRequest::Get(url);
    geo->SetTimeoutSeconds(requestTimeoutSeconds);
    geo->SetMaxBytes(64 * 1024);
    co_await geo->Send();
    if (!geo->error().empty()) {
        engine::LogErrorF("IP lookup: ", url, ": ", geo->error());
        finish(false);
        co_return;
    }
    const std::string answer = geo->text();
    engine::LogInfoF("IP信息: ", ForLog(answer));
    // Parsing without exceptions gives a discarded value for broken text, so a bad answer ends in
    // finish(false) like the other failures.
    nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        engine::LogErrorF("IP lookup: the answer of ", url, " is not a JSON object");
        finish(false);
        co_return;
    }
    auto code = j.find("country_code");
    if (code == j.end() || !code->is_string() || !IsCountryCode(code->get<std::string>())) {
        engine::LogErrorF("IP lookup: the answer of ", url, " has no usable \"country_code\"");
        finish(false);
        co_return;
    }
    // The code is stored even when no loaded country has it. finish(true) therefore tells that a
    // code was saved, not that a flag was found.
    SaveMyCountryCode(code->get<std::string>());
    SetMyCountryData(code->get<std::string>());
    finish(true);
}

}  // namespace tavorix
