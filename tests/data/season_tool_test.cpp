// tavorix-tool season: two devices under one account play ten days against the real game
// server, which is killed and restarted in between; every check must hold and both devices end
// with the balances all devices booked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "data/test_support.h"

using namespace tavorix::testing;
using nlohmann::json;

namespace {

TEST(SeasonTool, TenDaysOnTwoDevicesWithFaultsLoseNoCoinAndPayNothingTwice) {
    TempDir dir{"season"};
    const RunResult r = RunCommand(std::string("'") + TAVORIX_TOOL_BIN + "' --data-dir '" +
                                       (dir / "data").string() +
                                       "' season --days 10 --devices 2 --seed 5 --faults",
                                   dir.path());
    const json j = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out << r.err;
    EXPECT_EQ(r.exitCode, 0) << j.dump(2);
    EXPECT_EQ(j["violations"], json::array()) << j["violations"].dump(2);
    EXPECT_GT(j["syncs"].get<int>(), 10);
    EXPECT_GT(j["serverKills"].get<int>(), 0) << "seed 5 cuts the server";
    EXPECT_GT(j["coinsSpent"].get<int>(), 0);
    ASSERT_EQ(j["balances"].size(), 2u);
    EXPECT_EQ(j["balances"][0], j["balances"][1]);
    EXPECT_EQ(j["balances"][0], j["bookedByAllDevices"]);

    const RunResult bad =
        RunCommand(std::string("'") + TAVORIX_TOOL_BIN + "' season --days 0", dir.path());
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
}

}  // namespace
