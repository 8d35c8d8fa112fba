/*
 * Puts the engine's process-wide state into a known condition before each test and clears the same
 * pieces afterwards, so that no test sees settings, preferences or paths left by another. SetUp
 * first replaces the key, the IV, the server address and both roots, then resets GameConfig and
 * PlayerAccount. A derived fixture that overrides SetUp has to call this one before its own steps.
 */
#pragma once
// A fixture for the rule managers (challenge, tasks, leaderboard, battle): a resource tree and a
// data folder of their own, an empty preference store, a clock the test sets, a fixed seed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "data/aes_utils.h"
#include "data/date_time.h"
#include "data/game_config.h"
#include "data/player_account.h"
#include "data/test_support.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"

namespace tavorix::testing {

inline const std::string kRulesKey = "rules-test-key-0123456789abcdefg";

class RulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Prefs::DeleteAll();
        // Overrides are given as JSON text: a string carries its own quotes, and the IV is an
        // array of 16 numbers.
        engine::Settings::Override("dataFileKey", "\"" + kRulesKey + "\"");
        engine::Settings::Override("dataFileIv", "[9,8,7,6,5,4,3,2,1,0,11,12,13,14,15,16]");
        engine::Settings::Override("contentServerUrl", "\"http://127.0.0.1:1/\"");
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetResourceRoot(res.path().string());
        engine::SetDataDir(data.path().string());
        GameConfig::ResetPersistentPaths();
        PlayerAccount::Reset();
        engine::Random::Seed(12345);
        SetNow(2025, 3, 10, 12);
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Prefs::DeleteAll();
        engine::Settings::ClearOverrides();
        VintrelTools::AESUtils::ResetIvSource();
        engine::SetResourceRoot("");
        engine::SetDataDir("");
        GameConfig::ResetPersistentPaths();
        PlayerAccount::Reset();
        Clock::SetNowProvider({});
    }

    void SetNow(int y, int mo, int d, int h = 12, int mi = 0) {
        now_ = DateTime::FromFields(y, mo, d, h, mi).value();
        // The provider reads now_ through this on each call, so NextDay needs no new provider.
        // TearDown has to remove it before the fixture is gone.
        Clock::SetNowProvider([this] { return now_; });
    }
    // Whole days keep the time of day: 10 March 12:00 becomes 11 March 12:00.
    void NextDay(int days = 1) { now_ = now_.AddSeconds(int64_t(days) * 86400); }
    static std::string Encrypt(const nlohmann::json& rows) {
        return VintrelTools::AESUtils::AESEncrypt(rows.dump(), kRulesKey);
    }

    TempDir res{"rules_res"};
    TempDir data{"rules_data"};
    DateTime now_;
};

}  // namespace tavorix::testing
