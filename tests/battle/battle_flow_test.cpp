// A whole battle as a player plays it, headless on the shipped content: matchmaking, the song
// prepared by the preparation panel, the run with the bot steering, the cards after every
// landing, the result screen with the opponents playing on and paying by rank, a rematch that
// keeps the opponents that asked for one, then a second match whose room closes. The same seed
// gives the same match.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "data/battle_manager.h"
#include "engine/net/reachability.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_script.h"
#include "gameplay/battle_ui_logic.h"
#include "gameplay/run_support.h"
#include "ui/battle_end_panel.h"
#include "ui/down_load_panel.h"
#include "ui/main_view.h"
#include "ui/match_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

const std::string kBuildDir = TAVORIX_TEST_BUILD_DIR;
constexpr const char* kAgainBtn = "UIManager/BattleEndPanel/frame/againBtn";
constexpr const char* kCloseBtn = "UIManager/BattleEndPanel/frame/btnClose";

struct Listener : engine::Component {};

class BattleFlow : public RunTest {
protected:
    void SetUp() override {
        // The thread-sanitizer build makes no content; the battle needs the built songs.
        if (!fs::exists(kBuildDir + "/content-server/TavorixColor"))
            GTEST_SKIP() << "no built content";
        RunTest::SetUp();
        if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
        engine::net::SetReachabilityOverride(
            engine::net::NetworkReachability::ReachableViaLocalAreaNetwork);
    }
    void TearDown() override {
        if (::testing::Test::IsSkipped()) return;
        engine::net::SetReachabilityOverride(std::nullopt);
        RunTest::TearDown();
    }

    // The songs the content server holds, as if downloaded before: the draw may pick any song,
    // and the preparation then finds its files on the device without a network wait.
    void PlaceServedSongs() {
        const std::string served = kBuildDir + "/content-server/TavorixColor/";
        for (const SongDataPtr& s : DataManager::Instance()->SongDataList()) {
            if (!s || DownLoadPanel::HasBuiltInAudio(*s)) continue;
            const std::string mp3 = served + "music/" + s->SongName + ".mp3";
            const std::string lv = served + "level/" + s->SongName + "-hard.json";
            std::error_code ec;
            if (fs::exists(mp3) && !fs::exists(DownLoadPanel::MusicDevicePath(*s)))
                fs::copy_file(mp3, DownLoadPanel::MusicDevicePath(*s), ec);
            fs::create_directories(fs::path(DownLoadPanel::LevelDevicePath(*s)).parent_path(), ec);
            if (fs::exists(lv) && !fs::exists(DownLoadPanel::LevelDevicePath(*s)))
                fs::copy_file(lv, DownLoadPanel::LevelDevicePath(*s), ec);
        }
    }

    void StartWorld(uint64_t seed) {
        engine::World::Reset();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        PlayerLocalData::SetPower(5);
        engine::Random::Seed(seed);
        RegisterGameScene();
        RegisterMenuPanels();
        engine::SceneManager::LoadScene(kGameSceneName);
        UIManager::CreateWithCanvas();
        BattleManager::Instance()->SetAvatarDownloads(false);
        PlaceServedSongs();
        auto* host = engine::GameObject::Create("listener")->AddComponent<Listener>();
        GameSceneBus::Instance().AddListener(GameSceneEvent::OverGame, host,
                                             [this](engine::Component*) { ++overGames; });
    }

    // The main view's battle button (30 stars open it).
    static void PressBattle() {
        PlayerLocalData::SetPlayerStar(30);
        UIManager::Instance()->ShowPanel(UIType::MAIN, false);
        Frame();
        engine::ui::UIScript::Click("UIManager/MainView/frame/buttom/btnBattle");
        Frame();
        EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::MAIN));
    }

    static MatchPanel* Match() {
        return UIManager::Instance()->GetPanel<MatchPanel>(UIType::MATCH);
    }
    static BattleEndPanel* End() {
        return UIManager::Instance()->GetPanel<BattleEndPanel>(UIType::BATTLEEND);
    }
    static std::vector<BattleUserData>& Users() { return BattleManager::Instance()->UserList(); }

    // Matching up to the run's start; checks the screen's clock, reveal and draw on the way.
    SongDataPtr PlayMatching(std::ostringstream& log) {
        MatchPanel* mp = Match();
        EXPECT_TRUE(mp && mp->gameObject()->activeSelf());
        if (!mp) return nullptr;
        const float t = mp->matchSucesTime;
        EXPECT_GE(t, 5.0f);
        EXPECT_LE(t, 10.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(mp->persons[size_t(i)].name->text(), Users()[size_t(i)].userName);
            EXPECT_EQ(mp->persons[size_t(i)].win->text(),
                      "Win: " + std::to_string(Users()[size_t(i)].winRate));
        }
        bool drawSeen = false;
        GameManager* gm = GameManager::Instance();
        const bool started = RunUntil(
            [&] {
                if (!drawSeen && mp->isSelectSong) {
                    drawSeen = true;
                    // Drawn in the first frame at or past T + 0.5 s, every card lit by then.
                    EXPECT_GE(mp->matchTime, t + 0.5f);
                    EXPECT_LT(mp->matchTime, t + 0.5f + 2.0f * float(kDt));
                    for (auto& p : mp->persons) EXPECT_TRUE(p.animator->IsInState("pk"));
                    EXPECT_EQ(mp->timeText->text(),
                              std::to_string(int(std::lround(mp->matchTime - kDt))));
                }
                // The preparation decodes the song's audio on a worker: give it the cores.
                if (UIManager::Instance()->IsActive(UIType::DOWNLOAD))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return gm->IsPlay();
            },
            60 * 120);
        EXPECT_TRUE(started) << "the battle run never started";
        EXPECT_TRUE(drawSeen);
        EXPECT_FALSE(mp->gameObject()->activeSelf());
        SongDataPtr song = gm->CurrentSong();
        EXPECT_TRUE(song && song->Difficulty == SongDifficulty::Online);
        EXPECT_EQ(song, mp->curSong);
        EXPECT_TRUE(gm->IsOnlineMode());
        log << "song " << (song ? song->LevelID : 0) << " T " << t << "\n";
        return song;
    }

    // The run, steered onto every tile until dieAfter landings (0: the whole song). Checks the
    // cards after every landing.
    void PlayRun(int dieAfter, std::ostringstream& log) {
        GameManager* gm = GameManager::Instance();
        BattleUILogic* row = gm->battleUI;
        ASSERT_TRUE(row);
        ASSERT_EQ(row->battleUsers.size(), 4u);
        EXPECT_TRUE(gm->battle->activeSelf());
        for (engine::GameObject* g : gm->NormlModeUI) EXPECT_FALSE(g->activeSelf());
        std::array<int, 4> before{};
        int lastLandings = gm->judge.landings;
        int orderChecks = 0;
        auto snapshot = [&] {
            for (int i = 0; i < 4; ++i) before[size_t(i)] = Users()[size_t(i)].score;
        };
        snapshot();
        const bool over = RunUntil(
            [&] {
                if (gm->judge.landings != lastLandings) {
                    // The run sorts when it adds the player's points, before this landing's
                    // scores reach the cards: the order is that of the scores before it.
                    for (size_t s = 1; s < 4; ++s)
                        EXPECT_GE(before[size_t(row->battleUsers[s - 1]->id)],
                                  before[size_t(row->battleUsers[s]->id)])
                            << "landing " << gm->judge.landings;
                    EXPECT_EQ(Users()[0].score, gm->judge.Score());
                    for (int i = 0; i < 4; ++i)
                        EXPECT_EQ(row->battleUsers[size_t(i)]->score->text(),
                                  std::to_string(row->battleUsers[size_t(i)]->data->score));
                    ++orderChecks;
                    lastLandings = gm->judge.landings;
                }
                snapshot();
                return gm->runOver != GameManager::RunOver::None;
            },
            60 * 400,
            [&] { Aim(gm, dieAfter > 0 && gm->judge.landings >= dieAfter ? 5.0f : 0.0f); });
        ASSERT_TRUE(over);
        EXPECT_GT(orderChecks, dieAfter > 0 ? dieAfter - 1 : 20);
        EXPECT_EQ(Users()[0].isDeath, dieAfter > 0);
        if (dieAfter > 0) {
            EXPECT_TRUE(std::any_of(
                row->battleUsers.begin(), row->battleUsers.end(),
                [](BattleUserItem* c) { return c->IsPlayer() && c->deathFlag->activeSelf(); }));
        }
        log << "run " << gm->judge.Score() << " landings " << gm->judge.landings << "\n";
    }

    // Until the result screen has settled; returns the coins it paid.
    int Settle(std::ostringstream& log, int coinsBefore) {
        BattleEndPanel* ep = End();
        EXPECT_TRUE(RunUntil([&] { return End() && End()->gameObject()->activeSelf(); }, 60 * 5));
        ep = End();
        if (!ep) return -1;
        const bool settledOnOpen = ep->isSettlement;
        EXPECT_EQ(settledOnOpen, !Users()[0].isDeath);
        EXPECT_TRUE(RunUntil([&] { return ep->isSettlement; }, 60 * 60 * 10));
        for (size_t i = 1; i < ep->userList.size(); ++i)
            EXPECT_GE(ep->userList[i - 1]->score, ep->userList[i]->score);
        if (!settledOnOpen) {
            for (const BattleUserData& r : Users()) EXPECT_TRUE(r.isDeath) << r.userName;
        }
        size_t mine = 0;
        while (mine < 4 && ep->userList[mine]->id != "8888") ++mine;
        const int expected = mine == 0 ? 50 : mine == 1 ? 25 : 0;
        EXPECT_EQ(ep->lastReward, expected);
        const int extra = GameManager::Instance()->judge.ExtraCoinNum();
        EXPECT_EQ(PlayerLocalData::Coin() - coinsBefore, expected + extra);
        // The manager's order stays as dealt: only the screen's list is sorted.
        EXPECT_EQ(Users()[0].id, "8888");
        for (BattleUserData* r : ep->userList)
            log << r->id << " " << r->userName << " " << r->score << " " << r->rank << " "
                << r->isDeath << " " << r->isAgain << "\n";
        log << "reward " << ep->lastReward << "\n";
        return ep->lastReward;
    }

    std::string PlayWholeBattle(uint64_t seed) {
        std::ostringstream log;
        StartWorld(seed);
        const int winsBefore = PlayerLocalData::BattleGameNumWin();

        // Match 1: the player falls early and asks for a rematch while the others play on.
        PressBattle();
        for (const BattleUserData& r : Users()) log << r.userName << " " << r.winRate << "\n";
        PlayMatching(log);
        int coins = PlayerLocalData::Coin();
        PlayRun(20, log);
        EXPECT_TRUE(RunUntil([&] { return End() && End()->gameObject()->activeSelf(); }, 60 * 5));
        BattleEndPanel* ep = End();
        if (!ep) return log.str();
        EXPECT_FALSE(ep->isSettlement);
        EXPECT_FALSE(Users()[0].isAgain);
        engine::ui::UIScript::Click(kAgainBtn);
        Frame();
        EXPECT_TRUE(Users()[0].isAgain);
        EXPECT_EQ(ep->againTipText->text(), BattleEndPanel::waitTip);
        const int paid1 = Settle(log, coins);
        std::map<std::string, BattleUserData> asked;
        std::map<std::string, uint64_t> notAsked;
        std::set<std::string> countdown;
        EXPECT_TRUE(RunUntil(
            [&] {
                if (Match()->gameObject()->activeSelf()) return true;
                asked.clear();
                notAsked.clear();
                for (const BattleUserData& r : Users()) {
                    if (r.id == "8888") continue;
                    if (r.isAgain)
                        asked[r.id] = r;
                    else
                        notAsked[r.id] = r.deal;
                }
                countdown.insert(ep->againTipText->text());
                return false;
            },
            60 * 8));
        // Whole seconds from 6 down to 0, then the rematch (the player asked).
        for (const char* t : {"Time:6", "Time:3", "Time:1", "Time:0"})
            EXPECT_TRUE(countdown.count(t)) << t;
        EXPECT_FALSE(countdown.count("Time:7"));
        EXPECT_FALSE(countdown.count("Time:-1"));
        EXPECT_FALSE(asked.empty()) << "no opponent asked for the rematch (the seed's draw)";
        for (const auto& [id, before] : asked) {
            const BattleUserData& now = Users()[size_t(std::stoi(id))];
            EXPECT_EQ(now.userName, before.userName);
            EXPECT_EQ(now.deal, before.deal);
            EXPECT_EQ(now.winRate, before.winRate);
            EXPECT_EQ(now.score, 0);
            EXPECT_FALSE(now.isAgain);
        }
        for (const auto& [id, deal] : notAsked)
            if (!asked.count(id)) {
                EXPECT_NE(Users()[size_t(std::stoi(id))].deal, deal);
            }
        log << "asked " << asked.size() << "\n";

        // Match 2, the rematch: the player plays the song through; nobody presses rematch.
        PlayMatching(log);
        coins = PlayerLocalData::Coin();
        PlayRun(0, log);
        const int paid2 = Settle(log, coins);
        EXPECT_EQ(PlayerLocalData::BattleGameNumWin() - winsBefore,
                  int(paid1 > 0) + int(paid2 > 0));
        EXPECT_TRUE(RunUntil([&] { return ep->isTimeEnd; }, 60 * 8));
        EXPECT_EQ(ep->againTipText->text(), BattleEndPanel::exitedTip);
        EXPECT_FALSE(ep->againBtn->interactable());
        EXPECT_EQ(ep->againBtn->image()->sprite(), ep->againBtn->spriteState.disabledSprite);
        EXPECT_FALSE(Match()->gameObject()->activeSelf());
        // Leaving the closed room.
        engine::ui::UIScript::Click(kCloseBtn);
        Run(0.5);
        EXPECT_TRUE(UIManager::Instance()->IsActive(UIType::MAIN));
        EXPECT_FALSE(UIManager::Instance()->IsActive(UIType::BATTLEEND));
        EXPECT_EQ(overGames, 1);
        return log.str();
    }
    void Run(double seconds) {
        for (int i = 0; i < int(seconds * 60.0); ++i) Frame();
    }

    int overGames = 0;
};

TEST_F(BattleFlow, ThreadedWholeBattleWithRematchAndClosedRoomAndTheSameSeedGivesTheSameMatch) {
    if (!fs::exists(kBuildDir + "/content-server/TavorixColor")) GTEST_SKIP() << "no built content";
    const std::string first = PlayWholeBattle(21);
    ASSERT_FALSE(HasFailure()) << first;
    overGames = 0;
    const std::string again = PlayWholeBattle(21);
    EXPECT_EQ(first, again);
    std::printf("%s", first.c_str());
}

}  // namespace
}  // namespace tavorix::testing
