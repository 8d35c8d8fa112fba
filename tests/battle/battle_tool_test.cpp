// tavorix-tool simulate --battle, run as its users run it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gameplay/run_support.h"

namespace tavorix::testing {
namespace {

// Every call to Tool works in its own data folder, a numbered subfolder of the one scratch folder,
// so no run finds what an earlier one saved.
class BattleToolTest : public ::testing::Test {
protected:
    // The counter rises before it is used, so the folders are 1, 2 and so on. Paths are in single
    // quotes to stay whole, while args is left unquoted so that it splits into separate options.
    CommandResult Tool(const std::string& args) {
        const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
        return RunCommand(std::string("'") + TAVORIX_TOOL_BIN + "' --config '" +
                              TAVORIX_SOURCE_DIR + "/config/tavorix.json' --resource-root '" + res +
                              "' " + args + " --data-dir '" + scratch.path() + "/" +
                              std::to_string(++runs) + "'",
                          scratch.path());
    }
    ScratchDir scratch;
    int runs = 0;
};

// Good 4 U's battle level, built in.
TEST_F(BattleToolTest, SimulatedBattleRanksEveryoneAndPaysThePlayersPlace) {
    struct Case {
        const char* bot;
        const char* ended;
    };
    // The first bot is expected to finish the level and the second to fail in it, which drives the
    // droppedOut and scoreTicks checks below.
    for (const Case c : {Case{"perfect", "finished"}, Case{"miss-at:30", "failed"}}) {
        const std::string args =
            std::string("simulate --level-id 3002 --battle --seed 7 --bot ") + c.bot;
        const CommandResult a = Tool(args);
        ASSERT_EQ(a.exitCode, 0) << c.bot;
        EXPECT_EQ(Tool(args).out, a.out) << "the same seed plays the same match";
        const auto j = nlohmann::json::parse(a.out);
        EXPECT_EQ(j["ended"], c.ended);
        ASSERT_EQ(j["participants"].size(), 4u);
        int playerRank = 0;
        for (size_t i = 0; i < 4; ++i) {
            const auto& p = j["participants"][i];
            EXPECT_EQ(p["rank"], int(i) + 1);
            if (i > 0) {
                // Equal scores are allowed next to each other; only a rise going down the list is
                // wrong.
                EXPECT_GE(j["participants"][i - 1]["score"].get<int>(), p["score"].get<int>());
            }
            if (p["player"].get<bool>()) {
                playerRank = int(i) + 1;
                EXPECT_EQ(p["name"], "You");
                EXPECT_EQ(p["droppedOut"].get<bool>(), std::string(c.ended) == "failed");
            }
        }
        // First place pays 50, second 25, and third or fourth nothing.
        EXPECT_EQ(j["reward"], playerRank == 1 ? 50 : playerRank == 2 ? 25 : 0) << c.bot;
        // A player who failed leaves the opponents playing on the result screen.
        EXPECT_EQ(j["scoreTicks"].get<int>() > 0, std::string(c.ended) == "failed");
    }
    // The seed is the only difference between these two commands, so differing output shows that
    // it reaches the match.
    EXPECT_NE(Tool("simulate --level-id 3002 --battle --seed 8").out,
              Tool("simulate --level-id 3002 --battle --seed 7").out);
    EXPECT_EQ(Tool("simulate --level-id 1001 --battle --seed 7").exitCode,
              2);  // not a battle level
}

}  // namespace
}  // namespace tavorix::testing
