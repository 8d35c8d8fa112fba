#pragma once
// Shared pieces of the player-record tests: a clean preference store and a clock the test moves
// (the temporary folder and the error-log capture are the engine tests' own).
#include "engine/prefs.h"
#include "engine/test_support.h"
#include "data/date_time.h"
#include "player/player_local_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testutil {

inline tavorix::DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    auto t = tavorix::DateTime::FromFields(y, mo, d, h, mi, s);
    if (!t) throw std::invalid_argument("bad test date");
    return *t;
}

// Every test starts from an empty in-memory store, an unloaded record and a clock that stands
// still at `now` until the test moves it.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        tavorix::PlayerLocalData::UnloadData();
        tavorix::Clock::SetNowProvider([this] { return now; });
    }
    void TearDown() override {
        tavorix::Clock::SetNowProvider({});
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        tavorix::PlayerLocalData::UnloadData();
    }
    void Advance(int64_t seconds) { now = now.AddSeconds(seconds); }

    tavorix::DateTime now = At(2025, 3, 10, 12, 0, 0);
};

}  // namespace testutil
