// Practice from the menus, headless: the practice panel starts a practice run with a loop through
// the song preparation, the bot plays its part, the part goes round again by itself, and after
// two times through nothing is booked: every value of the player record and of the ledger's book in
// the preference store (energy, coins, the level's best and stars, tasks, the challenge, the played
// song's place) is what it was before Play.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>

#include "engine/prefs.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "gameplay/run_support.h"
#include "player/player_local_data.h"
#include "ui/practice_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

// Every row of the preference file: key -> type and value.
std::map<std::string, std::string> StoreRows(const std::string& path) {
    std::map<std::string, std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        auto col = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        rows[col(0)] = col(1) + ":" + col(2);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

class PracticeFlowTest : public RunTest {};

TEST_F(PracticeFlowTest, APracticeRunFromTheMenusBooksNothingAndCostsNoEnergy) {
    const std::string store = data.path() + "/prefs.db";
    engine::Prefs::Open(store);
    PlayerLocalData::UnloadData();

    GameFlowOptions o;
    o.app.headless = true;
    o.app.frames = 20000;
    o.menus = true;
    o.sceneIndex = 2;
    o.bot = BotMode::Parse("perfect");
    o.onStart = [] {
        PlayerLocalData::SetCoin(321);
        PlayerLocalData::SetPower(4);
        PlayerLocalData::SetIsFirstPlay(false);  // no hint card before the run
    };
    std::map<std::string, std::string> before, after;
    bool asked = false, started = false, over = false, finishedSeen = false;
    int landings = 0, partsPlayed = 0, passesShown = -1;
    PracticeSettings wanted;
    wanted.on = true;
    wanted.rate = 0.75;
    wanted.loopStart = 20.0;
    wanted.loopEnd = 34.0;
    PracticeSettings ran;
    std::string line;
    o.observe = [&](GameManager& gm) {
        UIManager* ui = UIManager::Instance();
        // The daily box a fresh player meets on the main view is closed, as the player would.
        if (!asked && ui->IsActive(UIType::DAILY)) ui->HidePanel(UIType::DAILY, false);
        if (!asked && ui->IsActive(UIType::MAIN) && !ui->IsActive(UIType::DAILY)) {
            asked = true;
            auto* p = dynamic_cast<PracticePanel*>(ui->ShowPanel(UIType::PRACTICE, false));
            ASSERT_NE(p, nullptr);
            p->InitData(Song(kNormalLevel));
            EXPECT_FALSE(p->sections.empty()) << "the bar shows the song's sections";
            p->settings = wanted;
            before = StoreRows(store);
            p->Play();
        }
        if (gm.IsPlay()) started = true;
        // The loop's part goes round by itself: done after its second time through.
        if (gm.runOver == GameManager::RunOver::Finished && !finishedSeen) {
            finishedSeen = true;
            ++partsPlayed;
            landings = std::max(landings, gm.judge.landings);
            ran = gm.practice;
        }
        if (gm.runOver == GameManager::RunOver::None) finishedSeen = false;
        if (!over && partsPlayed == 2) {
            over = true;
            passesShown = gm.practicePasses;
            if (gm.practiceText) line = gm.practiceText->text();
            after = StoreRows(store);
            engine::App::Quit();
        }
    };
    GameFlow flow(std::move(o));
    EXPECT_EQ(flow.Run(), 0);
    ASSERT_TRUE(over) << "the practice run never ended (started: " << started << ")";
    EXPECT_EQ(ran, wanted);
    EXPECT_GT(landings, 10);
    // The strip says what the run is, and counts the times round.
    EXPECT_NE(line.find("Practice 0.75x  loop 20.0-34.0 s"), std::string::npos) << line;
    EXPECT_NE(line.find("Nothing is booked"), std::string::npos) << line;
    EXPECT_EQ(passesShown, 1);
    ASSERT_FALSE(before.empty());
    for (const auto& [key, value] : before) {
        auto it = after.find(key);
        EXPECT_TRUE(it != after.end() && it->second == value)
            << key << " was " << value << ", is " << (it == after.end() ? "gone" : it->second);
    }
    for (const auto& [key, value] : after)
        EXPECT_TRUE(before.count(key)) << key << " = " << value << " was written by the run";
    EXPECT_EQ(PlayerLocalData::Power(), 4);
    EXPECT_EQ(PlayerLocalData::Coin(), 321);
    engine::Prefs::Close();
}

}  // namespace
}  // namespace tavorix::testing
