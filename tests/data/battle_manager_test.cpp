// Battle participants: dealing, rematches, avatars from the data folder and from a test content
// server, countries and flags, and the IP country lookup against a test server.
#include "data/battle_manager.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "data/player_keys.h"
#include "data/rules_support.h"
#include "engine/render/renderer.h"

using namespace tavorix;
using namespace tavorix::testing;
using Keys = tavorix::PlayerPrefsKeys;

namespace {

// Writes a picture with every channel byte at 200, reads the encoded file back and deletes it, so
// a test can place the same bytes under any name or serve them over HTTP. The buffer takes four
// bytes per pixel: 16x12 needs 768.
std::string PngBytes(const fs::path& scratch, int w, int h) {
    std::vector<uint8_t> px(size_t(w * h * 4), 200);
    const fs::path p = scratch / ("tmp_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    EXPECT_TRUE(engine::WritePng(p.string(), w, h, px));
    std::string bytes = ReadAll(p);
    fs::remove(p);
    return bytes;
}

// Gives the tests a small fixed world: four names, three countries and a flag picture for each
// country id. Tests that need another table overwrite country.json before the manager first reads
// it, or reset the world first.
class BattleTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        WriteAll(res / "GameData/11000_general_names.txt", "Aurora\nMilo_77\nZed9\nKestrel\n");
        WriteAll(res / "GameData/country.json",
                 R"([{"id": 1, "code": "US", "name": "United States"},
                     {"id": 2, "code": "JP", "name": "Japan"},
                     {"id": 3, "code": "FR", "name": "France"}])");
        // The size matters: an 8x8 picture counts as a failed decode, so the good sample has to be
        // larger.
        png_ = PngBytes(data.path(), 16, 12);
        for (int id : {1, 2, 3})
            WriteAll(res / ("Country/country_flag" + std::to_string(id) + ".png"), png_);
    }
    static BattleManager* Bm() { return BattleManager::Instance(); }
    // Refers to the live record, so a later Match changes what it shows; copy it to compare before
    // and after. Index 0 is the player and 1 to 3 are the opponents.
    static BattleUserData& User(int i) { return Bm()->UserList()[size_t(i)]; }
    std::string AvatarPath(int n) const {
        return GameConfig::avatarPatch() + BattleManager::AvatarFileName(n);
    }
    // Every avatar of the pool already in the data folder, so no match downloads.
    void FillAvatarFolder() {
        for (int n = BattleManager::avatarFirst; n <= BattleManager::avatarLast; ++n)
            WriteAll(AvatarPath(n), png_);
    }
    // Runs frames on the test's own thread until the condition holds or 20 seconds pass. The short
    // sleep gives download and server threads time to work between frames, and the steady clock
    // keeps the limit independent of wall clock changes.
    static bool FramesUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            engine::World::Get().Frame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more after the loop, so a condition met by the last frame still counts and a
        // timeout returns false.
        return done();
    }
    std::string png_;
};

}  // namespace

TEST_F(BattleTest, TheFirstMatchMakesThePlayersRecordAndLaterMatchesKeepIt) {
    FillAvatarFolder();
    // The player's winRate is the stored win count itself: 4 wins give 4, and 5 wins give 5 at the
    // next match.
    engine::Prefs::SetInt(Keys::battleGameNumWin, 4);
    Bm()->Match(false);
    ASSERT_EQ(Bm()->UserList().size(), 4u);
    EXPECT_EQ(User(0).userName, "You");
    EXPECT_EQ(User(0).id, "8888");
    EXPECT_EQ(User(0).winRate, 4);
    const std::set<std::string> pool = {"Aurora", "Milo_77", "Zed9", "Kestrel"};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(User(i).id, std::to_string(i));
        EXPECT_TRUE(pool.count(User(i).userName));
        EXPECT_GE(User(i).winRate, 5);
        // Opponents' rates may lie anywhere from 5 to 103, so the value must not be treated as a
        // percentage capped at 100.
        EXPECT_LE(User(i).winRate, 103);
        EXPECT_FALSE(User(i).countryData.code.empty());
        EXPECT_NE(User(i).countrySp, nullptr);
        EXPECT_EQ(User(i).countrySp,
                  Bm()->GetCountrySprite(User(i).countryData));  // flags are loaded once
    }

    // Dirties the fields that belong to one match. The next Match must clear these while keeping
    // the name and reading the win count again.
    User(0).score = 900;
    User(0).rank = 1;
    User(0).isWin = User(0).isDeath = true;
    User(0).userName = "kept";  // proves the record is not rebuilt
    engine::Prefs::SetInt(Keys::battleGameNumWin, 5);
    Bm()->Match(false);
    EXPECT_EQ(User(0).userName, "kept");
    EXPECT_EQ(User(0).winRate, 5);
    EXPECT_EQ(User(0).score, 0);
    EXPECT_EQ(User(0).rank, 0);
    EXPECT_FALSE(User(0).isWin || User(0).isDeath);
}

TEST_F(BattleTest, ASignedInPlayerShowsTheSocialAvatar) {
    FillAvatarFolder();
    const std::string path = (data / "avatar/social_me.png").string();
    WriteAll(path, png_);
    engine::Prefs::SetString(Keys::facebookAvatarPath, path);
    // The signed-in flag is stored as the text "true" or "false", not as a number. A stored path
    // alone must not bring up the avatar.
    engine::Prefs::SetString(Keys::facebookIsLoggedIn, "false");
    Bm()->Match(false);
    EXPECT_EQ(User(0).avatar, nullptr);
    // The player's record is kept between matches, so the world is reset to have it built again
    // with the new flag. The avatar path is not written again: stored preferences outlive the
    // reset.
    engine::World::Reset();
    engine::Prefs::SetString(Keys::facebookIsLoggedIn, "true");
    Bm()->Match(false);
    ASSERT_NE(User(0).avatar, nullptr);
    // Width 16 identifies the sample picture, so this is more than a check for some avatar.
    EXPECT_EQ(User(0).avatar->width, 16);
}

TEST_F(BattleTest, ARematchKeepsTheOpponentsThatAskedAndDealsTheOthersAgain) {
    FillAvatarFolder();
    Bm()->Match(false);
    // Gives every participant a nonzero score and rank and a death, so the zeros expected after
    // the rematch can only come from Match clearing them.
    for (int i = 0; i < 4; ++i) {
        User(i).score = 1000 * (i + 1);
        User(i).rank = 4 - i;
        User(i).isDeath = true;
    }
    User(2).isAgain = true;
    // A copy by value, because the record itself is reset by the rematch. It keeps the name,
    // avatar, rate and country to compare against.
    const BattleUserData two = User(2);
    // Deal numbers tell whether an opponent was dealt again. Names cannot: with only four in the
    // pool, a new draw may give the same one.
    const uint64_t deal1 = User(1).deal, deal3 = User(3).deal;

    Bm()->Match(true);
    EXPECT_EQ(User(2).userName, two.userName);
    EXPECT_EQ(User(2).avatar, two.avatar);
    EXPECT_EQ(User(2).id, "2");
    EXPECT_EQ(User(2).winRate, two.winRate);
    EXPECT_EQ(User(2).countryData.code, two.countryData.code);
    EXPECT_NE(User(1).deal, deal1);
    EXPECT_NE(User(3).deal, deal3);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(User(i).score, 0);
        EXPECT_EQ(User(i).rank, 0);
        EXPECT_FALSE(User(i).isDeath || User(i).isAgain || User(i).isWin);
    }
    // A plain new match deals opponent 2 again too, even when it had asked.
    User(2).isAgain = true;
    // The request to play again counts only in a rematch. Match(false) must give this slot a new
    // deal number although isAgain is set.
    const uint64_t deal2 = User(2).deal;
    Bm()->Match(false);
    EXPECT_NE(User(2).deal, deal2);
}

TEST_F(BattleTest, AboutThirtyPercentOfOpponentsHaveNoAvatarAndTheSeedRepeatsTheDeal) {
    FillAvatarFolder();
    int none = 0, total = 0;
    std::set<int> numbers;
    // 1000 matches deal 3000 opponents, so about 900 should have no avatar. The limits of 0.27 and
    // 0.33 allow roughly 810 to 990, wide enough for chance.
    for (int m = 0; m < 1000; ++m) {
        Bm()->Match(false);
        for (int i = 1; i <= 3; ++i, ++total) {
            // Picture and number must agree: no avatar goes with number 0, and a loaded avatar
            // carries the file name made from its number.
            if (!User(i).avatar) {
                ++none;
                EXPECT_EQ(User(i).avatarNumber, 0);
            } else {
                numbers.insert(User(i).avatarNumber);
                EXPECT_EQ(User(i).avatar->name,
                          BattleManager::AvatarFileName(User(i).avatarNumber));
            }
        }
    }
    const double share = double(none) / total;
    EXPECT_GT(share, 0.27);
    EXPECT_LT(share, 0.33);
    // Drawn over the whole pool: ~2100 draws of 899 pictures reach most of them.
    EXPECT_GE(*numbers.begin(), 100);
    // The set is sorted, so its first and last elements are the lowest and highest number drawn,
    // which must stay within 100 to 998.
    EXPECT_LE(*numbers.rbegin(), 998);
    // About 2100 even draws from 899 pictures would reach some 810 different ones. The limit of
    // 700 leaves room for chance but catches a draw that favours part of the pool.
    EXPECT_GT(numbers.size(), 700u);

    // Joins name, avatar number, country and win rate into one text per opponent, so a single
    // comparison covers all the random choices of a deal.
    auto deal = [&] {
        Bm()->Match(false);
        std::vector<std::string> out;
        for (int i = 1; i <= 3; ++i)
            out.push_back(User(i).userName + "/" + std::to_string(User(i).avatarNumber) + "/" +
                          User(i).countryData.code + "/" + std::to_string(User(i).winRate));
        return out;
    };
    engine::Random::Seed(77);
    const auto first = deal();
    // Seeding again right before the second deal puts the generator back to the same start;
    // without it the second deal would continue the first one's sequence.
    engine::Random::Seed(77);
    EXPECT_EQ(deal(), first);
}

TEST_F(BattleTest, AnAvatarFileThatDoesNotDecodeIsDeletedAndShowsTheDefault) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The 8x8 case is a well-formed PNG and is refused for its size alone, while the other two
    // fail because their bytes are no picture.
    const Case cases[] = {{"not a picture", "<html>oops</html>"},
                          {"the decoder's 8x8 stand-in", PngBytes(data.path(), 8, 8)},
                          {"empty", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = AvatarPath(500);
        WriteAll(path, c.bytes);
        // Created inside the loop, so the count of one line applies to each case separately.
        ErrorLog log;
        EXPECT_EQ(BattleManager::LoadAvatarFile(path), nullptr);
        // Deleting the bad file matters because a file in the folder is taken as already
        // downloaded; left there, it would block a new download of that number.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(log.lines().size(), 1u);
    }
    // The counterpart to the failing cases: a good picture loads and its file stays in place.
    WriteAll(AvatarPath(501), png_);
    EXPECT_NE(BattleManager::LoadAvatarFile(AvatarPath(501)), nullptr);
    EXPECT_TRUE(fs::exists(AvatarPath(501)));
}

TEST_F(BattleTest, CountriesFromTheTableAndThePlayersStoredCode) {
    EXPECT_EQ(Bm()->CountryDataList().size(), 3u);
    Bm()->SetMyCountryData("JP");
    // The code is looked up in the table and the whole row is taken over, so "JP" brings id 2, and
    // the id in turn selects the flag file.
    EXPECT_EQ(User(0).countryData.id, 2);
    EXPECT_NE(User(0).countrySp, nullptr);
    Bm()->SetMyCountryData("XX");  // not in the table: nothing changes
    EXPECT_EQ(User(0).countryData.code, "JP");
    EXPECT_EQ(Bm()->GetCountrySprite(CountryData{}), nullptr);

    // A code stored by an earlier lookup gives the player a flag from the first match.
    engine::World::Reset();
    // Saved after the reset and before the first Match, so the code is already there when the
    // player's record is made.
    BattleManager::SaveMyCountryCode("FR");
    FillAvatarFolder();
    Bm()->Match(false);
    EXPECT_EQ(User(0).countryData.code, "FR");
    EXPECT_NE(User(0).countrySp, nullptr);
}

TEST_F(BattleTest, ABadOrMissingCountryTableLeavesOpponentsWithoutFlags) {
    // Four of the five rows are refused: id 0, a code with a slash, a row without an id and an
    // entry that is no object. Only IT with id 9 is left, which also makes the opponents' country
    // predictable.
    WriteAll(res / "GameData/country.json",
             R"([{"id": 0, "code": "US"}, {"id": 2, "code": "J/P"}, {"code": "FR"}, "DE",
                 {"id": 9, "code": "IT"}])");
    {
        ErrorLog log;
        EXPECT_EQ(Bm()->CountryDataList().size(), 1u);
        EXPECT_EQ(log.lines().size(), 4u);
        // Flag 9 has no picture: logged once, no flag.
        FillAvatarFolder();
        Bm()->Match(false);
        Bm()->Match(false);
        EXPECT_EQ(User(1).countryData.code, "IT");
        EXPECT_EQ(User(1).countrySp, nullptr);
        // Two matches ask for the missing flag for six opponents, yet the count goes only from 4
        // to 5, so the failed load has to be remembered.
        EXPECT_EQ(log.lines().size(), 5u);
    }
    // The null entry stands for a missing file. Its cast gives both list elements the same type,
    // which the braced list needs.
    for (const char* text : {"{not json", static_cast<const char*>(nullptr)}) {
        // The table is read once and kept, so each pass needs a fresh world to read the changed
        // file.
        engine::World::Reset();
        fs::remove(res / "GameData/country.json");
        if (text) WriteAll(res / "GameData/country.json", text);
        ErrorLog log;
        EXPECT_TRUE(Bm()->CountryDataList().empty());
        EXPECT_EQ(log.lines().size(), 1u);
        Bm()->Match(false);
        // Id 0 means no country. With an empty table the match is still dealt, and drawing a
        // random country gives an empty code.
        EXPECT_EQ(User(2).countryData.id, 0);
        EXPECT_EQ(User(2).countrySp, nullptr);
        EXPECT_EQ(Bm()->RandomCountryCode().code, "");
    }
}

TEST_F(BattleTest, IpAndCountryCodeChecks) {
    for (const char* ip : {"203.0.113.7", "::1", "2001:db8::2"})
        EXPECT_TRUE(BattleManager::IsIpAddress(ip)) << ip;
    // The whole text must be an address. Even one trailing space is refused, so an echo answer
    // that ends in a line break has to be trimmed before this check.
    for (const char* ip : {"", "../admin", "1.2.3", "203.0.113.7/x", "example.com", "1.2.3.4 "})
        EXPECT_FALSE(BattleManager::IsIpAddress(ip)) << ip;
    // Two or three letters in either case pass; digits, slashes and other lengths do not.
    for (const char* c : {"US", "jp", "USA"}) EXPECT_TRUE(BattleManager::IsCountryCode(c)) << c;
    for (const char* c : {"", "U", "USAX", "U1", "U/"})
        EXPECT_FALSE(BattleManager::IsCountryCode(c)) << c;
}

// ---- Against a test server ----------------------------------------------------------------------

namespace {

// The content server's avatar folder and the lookup pair on one free port.
class LookupServer {
public:
    explicit LookupServer(std::string avatar) : avatar_(std::move(avatar)) {
        // Every avatar number gets the same bytes, so a test chooses good or bad pictures for the
        // whole server through the constructor.
        srv_.Get(R"(/Tavorix/avatar/robot_avatar_(\d+)\.jpg)", [this](const httplib::Request&,
                                                                      httplib::Response& res) {
            // Counted before the delay, so a request shows up here as soon as it arrives, not when
            // it is answered.
            ++avatarHits;
            if (avatarDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(avatarDelayMs.load()));
            res.set_content(avatar_, "image/jpeg");
        });
        srv_.Get("/ip", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = answers_.echoStatus;
            res.set_content(answers_.echo, "text/plain");
        });
        srv_.Get(R"(/geo/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            geoPath_ = req.path;
            res.status = answers_.geoStatus;
            res.set_content(answers_.geo, "application/json");
        });
        // Binding comes before the thread starts, so the port is known to Url() as soon as the
        // constructor returns. The wait for is_running() then makes sure the first request finds a
        // listening server.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LookupServer() {
        // The listening call returns only once the server is stopped, so joining first would wait
        // forever.
        srv_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The defaults describe a lookup that succeeds. The line break after the address is
    // deliberate: the caller has to strip it before building the geo path.
    struct Answers {
        std::string echo = "203.0.113.7\n";
        int echoStatus = 200;
        std::string geo = R"({"ip": "203.0.113.7", "country_code": "JP"})";
        int geoStatus = 200;
    };
    // The server's threads read these: set and read them under the lock.
    void SetAnswers(Answers a) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(a);
        // Clears the recorded path along with the answers, so a path from an earlier lookup cannot
        // pass for one from the next.
        geoPath_.clear();
    }
    std::string GeoPath() {
        std::lock_guard lock(mutex_);
        return geoPath_;
    }
    // Atomic because server threads and the test thread use these two without taking the mutex.
    std::atomic<int> avatarHits{0};
    std::atomic<int> avatarDelayMs{0};

private:
    std::mutex mutex_;
    Answers answers_;
    std::string geoPath_;
    std::string avatar_;
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
};

class BattleServerTest : public BattleTest {
protected:
    void Serve(const std::string& avatarBytes) {
        // The new server is already running when the assignment destroys the old one, so the two
        // have different ports and the three addresses below must be set on every call.
        server_ = std::make_unique<LookupServer>(avatarBytes);
        engine::Settings::Override("contentServerUrl", "\"" + server_->Url("/") + "\"");
        engine::Settings::Override("ipEchoUrl", "\"" + server_->Url("/ip") + "\"");
        engine::Settings::Override("ipGeoUrl", "\"" + server_->Url("/geo/") + "\"");
        GameConfig::ResetPersistentPaths();
    }
    // Runs the lookup to its end; the answer of `done`.
    std::optional<bool> Lookup() {
        // Stays empty until the callback runs, which keeps "no answer within the time limit" apart
        // from a lookup that ended with false.
        std::optional<bool> result;
        Bm()->SetCountryCode([&](bool stored) { result = stored; });
        EXPECT_TRUE(FramesUntil([&] { return result.has_value(); }));
        return result;
    }
    std::unique_ptr<LookupServer> server_;
};

}  // namespace

TEST_F(BattleServerTest, ThreadedMissingAvatarsAreDownloadedKeptAndShown) {
    Serve(png_);
    Bm()->Match(false);
    int drawn = 0;
    // Each comparison adds 0 or 1, giving the number of opponents that drew an avatar and so the
    // downloads to expect.
    for (int i = 1; i <= 3; ++i) drawn += User(i).avatarNumber != 0;
    ASSERT_TRUE(FramesUntil([] { return Bm()->PendingAvatars() == 0; }));
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        if (User(i).avatarNumber == 0) continue;
        ASSERT_NE(User(i).avatar, nullptr);
        EXPECT_TRUE(fs::exists(AvatarPath(User(i).avatarNumber)));
    }
    EXPECT_EQ(server_->avatarHits, drawn);
    // Kept files are not fetched again.
    for (int i = 1; i <= 3; ++i) User(i).isAgain = false;
    const int hits = server_->avatarHits;
    engine::Random::Seed(12345);
    Bm()->Match(false);
    EXPECT_EQ(Bm()->PendingAvatars(), 0);
    EXPECT_EQ(server_->avatarHits, hits);
}

TEST_F(BattleServerTest, ThreadedABadDownloadLeavesTheDefaultAndALateOneGoesToNoOneElse) {
    {
        SCOPED_TRACE("does not decode");
        // The server answers with success and an image content type, so the failure can only show
        // when the bytes are decoded, and the file must not be kept.
        Serve("<html>not a picture</html>");
        ErrorLog log;
        Bm()->Match(false);
        ASSERT_TRUE(FramesUntil([] { return Bm()->PendingAvatars() == 0; }));
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(User(i).avatar, nullptr);
            if (User(i).avatarNumber) {
                EXPECT_FALSE(fs::exists(AvatarPath(User(i).avatarNumber)));
            }
        }
        EXPECT_FALSE(log.lines().empty());
    }
    {
        SCOPED_TRACE("arrives after the opponent was dealt again");
        Serve(png_);
        // With 300 ms before each answer, the second Match runs while the first deal's downloads
        // are still under way.
        server_->avatarDelayMs = 300;
        Bm()->Match(false);
        std::vector<uint64_t> firstDeals;
        for (int i = 1; i <= 3; ++i) firstDeals.push_back(User(i).deal);
        Bm()->Match(false);  // before any picture arrived
        ASSERT_TRUE(FramesUntil([] { return Bm()->PendingAvatars() == 0; }));
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NE(User(i).deal, firstDeals[size_t(i - 1)]);
            // A late picture from the first deal would carry that deal's number in its name.
            // Comparing it with the current number shows whether it reached the wrong opponent.
            if (User(i).avatar)
                EXPECT_EQ(User(i).avatar->name,
                          BattleManager::AvatarFileName(User(i).avatarNumber));
            else
                EXPECT_EQ(User(i).avatarNumber, 0);
        }
    }
    {
        SCOPED_TRACE("server gone");
        server_.reset();
        // Pictures kept from the block before would otherwise be found on disk and shown without
        // asking the server.
        fs::remove_all(GameConfig::avatarPatch());
        ErrorLog log;
        Bm()->Match(false);
        ASSERT_TRUE(FramesUntil([] { return Bm()->PendingAvatars() == 0; }));
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(User(i).avatar, nullptr);
    }
}

TEST_F(BattleServerTest, ThreadedTheIpLookupStoresTheCountryAndGivesThePlayerItsFlag) {
    Serve(png_);
    Bm()->Match(false);
    EXPECT_EQ(Lookup(), true);
    // The address from the first answer goes into the second request, without its line break.
    EXPECT_EQ(server_->GeoPath(), "/geo/203.0.113.7/json/");
    EXPECT_EQ(BattleManager::GetMyCountryCode(), "JP");
    // JP is row 2 of the table. The player gets country and flag straight from the lookup, without
    // another Match.
    EXPECT_EQ(User(0).countryData.id, 2);
    EXPECT_NE(User(0).countrySp, nullptr);
}

TEST_F(BattleServerTest, ThreadedOddLookupAnswersStoreNothing) {
    struct Case {
        const char* what;
        std::string echo;
        int echoStatus;
        std::string geo;
        int geoStatus;
    };
    // Each row breaks one step of the lookup. Where the echo step fails, the geo answer is still a
    // valid JP, so a lookup that carried on regardless would store it and fail the test.
    const Case cases[] = {
        {"geo answer not JSON", "203.0.113.7", 200, "<html>", 200},
        {"no country_code", "203.0.113.7", 200, R"({"country": "Japan"})", 200},
        {"country_code not a code", "203.0.113.7", 200, R"({"country_code": "../x"})", 200},
        {"country_code a number", "203.0.113.7", 200, R"({"country_code": 81})", 200},
        {"geo answer an array", "203.0.113.7", 200, R"(["JP"])", 200},
        {"geo server error", "203.0.113.7", 200, R"({"country_code": "JP"})", 500},
        {"echo server error", "203.0.113.7", 503, R"({"country_code": "JP"})", 200},
        {"echo answer not an address", "../../admin?x=", 200, R"({"country_code": "JP"})", 200},
    };
    Serve(png_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_->SetAnswers({c.echo, c.echoStatus, c.geo, c.geoStatus});
        ErrorLog log;
        EXPECT_EQ(Lookup(), false);
        EXPECT_EQ(BattleManager::GetMyCountryCode(), "");
        EXPECT_EQ(User(0).countryData.code, "");
        // Each failed lookup reports once, whichever of the two steps broke.
        EXPECT_EQ(log.lines().size(), 1u);
    }
}
