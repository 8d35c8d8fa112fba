// The rule managers change the loaded player record through its setters, so its in-memory
// values never fall behind the store.
#include <gtest/gtest.h>

#include "data/player_account.h"
#include "player/player_local_data.h"
#include "player/player_test_support.h"

using tavorix::PlayerAccount;
using tavorix::PlayerLocalData;

class RuleAccountTest : public testutil::PlayerTest {};

TEST_F(RuleAccountTest, TicketRewardsAndWinsGoThroughTheLoadedRecord) {
    PlayerLocalData::InitData();
    PlayerLocalData::SetTicket(3);
    PlayerLocalData::SetBattleGameNumWin(4);
    const PlayerAccount& account = PlayerAccount::Get();
    account.SetTicket(1);
    account.AddCoin(50);
    account.AddPower(-20);
    account.AddNote(3);
    EXPECT_EQ(PlayerLocalData::Ticket(), 1);
    EXPECT_EQ(PlayerLocalData::Coin(), 50);
    EXPECT_EQ(PlayerLocalData::Power(), 11 - 20);
    EXPECT_EQ(PlayerLocalData::Note(), 3);
    EXPECT_EQ(account.BattleGameNumWin(), 4);
    EXPECT_EQ(engine::Prefs::GetInt("PlayerTicket"), 1);

    // Unloaded, the rules fall back to the store itself, with the same floor at zero.
    PlayerLocalData::UnloadData();
    PlayerAccount::Get().AddCoin(-500);
    EXPECT_EQ(engine::Prefs::GetInt("PlayerCoin", -1), 0);
}
