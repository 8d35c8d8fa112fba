// The ledger and the book behind it: a grant id pays once, a refusal is an answer, every change
// is an entry stored with its balance, and the balance rebuilds from the entries.
#include <gtest/gtest.h>

#include "engine/prefs.h"
#include "engine/test_support.h"
#include "player/player_local_data.h"
#include "player/wallet_book.h"
#include "rules/ledger.h"

namespace tavorix {
namespace {

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        engine::Prefs::Open(dir / "prefs.db");
        PlayerLocalData::InitData();
    }
    void TearDown() override {
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
    }
    // The game started again on the same data folder.
    void Restart() {
        engine::Prefs::Close();
        PlayerLocalData::UnloadData();
        engine::Prefs::Open(dir / "prefs.db");
        PlayerLocalData::InitData();
    }
    testutil::TempDir dir;
};

TEST_F(LedgerTest, AGrantIdPaysOnceAndRefusalsAreAnswers) {
    const int start = PlayerLocalData::Coin();
    EXPECT_EQ(Ledger::Grant("daily:2027-01-04", Currency::Coin, 200), LedgerAnswer::Paid);
    EXPECT_EQ(Ledger::Grant("daily:2027-01-04", Currency::Coin, 400), LedgerAnswer::AlreadyPaid);
    Restart();  // paid stays paid
    EXPECT_EQ(Ledger::Grant("daily:2027-01-04", Currency::Coin, 200), LedgerAnswer::AlreadyPaid);
    EXPECT_EQ(PlayerLocalData::Coin(), start + 200);
    EXPECT_EQ(Ledger::Spend(Currency::Coin, start + 201, "too dear"), LedgerAnswer::NotEnough);
    EXPECT_EQ(Ledger::Grant("", Currency::Coin, 5), LedgerAnswer::Refused);
    EXPECT_EQ(Ledger::Grant("x", Currency::Coin, -5), LedgerAnswer::Refused);
    EXPECT_EQ(Ledger::Spend(Currency::Coin, 150, "revive", "revive:7"), LedgerAnswer::Paid);
    EXPECT_EQ(Ledger::Spend(Currency::Coin, 150, "revive", "revive:7"), LedgerAnswer::AlreadyPaid);
    EXPECT_EQ(PlayerLocalData::Coin(), start + 50);
    const int power = PlayerLocalData::Power();
    EXPECT_EQ(Ledger::Exchange(Currency::Coin, start + 51, Currency::Power, 5, "energy"),
              LedgerAnswer::NotEnough);
    EXPECT_EQ(Ledger::Exchange(Currency::Coin, 50, Currency::Power, 5, "energy"),
              LedgerAnswer::Paid);
    EXPECT_EQ(PlayerLocalData::Coin(), start);
    EXPECT_EQ(PlayerLocalData::Power(), power + 5);
    EXPECT_EQ(Ledger::GrantItem("purchase:t1", OwnedItem::Ball, 1005), LedgerAnswer::Paid);
    EXPECT_EQ(Ledger::GrantItem("purchase:t1", OwnedItem::Ball, 1006), LedgerAnswer::AlreadyPaid);
    EXPECT_TRUE(PlayerLocalData::GetThemeUnlock(1005));
    EXPECT_FALSE(PlayerLocalData::GetThemeUnlock(1006));
}

TEST_F(LedgerTest, EveryChangeIsAnEntryAndTheBalanceRebuildsFromThem) {
    PlayerLocalData::AddCoin(30);
    PlayerLocalData::AddCoin(-100);  // held at 0: only what was there is booked
    PlayerLocalData::SetTicket(4);
    PlayerLocalData::AddPower(-2);
    Ledger::Grant("task:3:2027-01-04", Currency::Note, 6);
    Restart();
    for (Currency c : kCurrencies) {
        SCOPED_TRACE(CurrencyName(c));
        EXPECT_EQ(WalletBook::RebuiltBalance(c), PlayerLocalData::BalanceOf(c));
        EXPECT_EQ(WalletBook::Balance(c), PlayerLocalData::BalanceOf(c));
    }
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_EQ(PlayerLocalData::Note(), 6);
    const auto entries = WalletBook::Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().id, "task:3:2027-01-04");

    // A balance written behind the book's back (an older build) is booked as it stands at the
    // next start; so is a damaged totals record rebuilt from the entries.
    engine::Prefs::SetInt("PlayerCoin", 75);
    engine::Prefs::SetString("LedgerCounters", "{oops");
    Restart();
    EXPECT_EQ(PlayerLocalData::Coin(), 75);
    EXPECT_EQ(WalletBook::Balance(Currency::Coin), 75);
    EXPECT_EQ(WalletBook::RebuiltBalance(Currency::Coin), 75);
    EXPECT_EQ(WalletBook::Balance(Currency::Note), 6);
}

TEST_F(LedgerTest, OtherDevicesTotalsMakeTheBalanceAndAnOverdraftIsHeldAtZero) {
    PlayerLocalData::SetCoin(100);
    DeviceCounters other = WalletBook::Counters();
    other["phone-2"][Currency::Coin] = {500, 50};
    WalletBook::Adopt(other);
    PlayerLocalData::ApplyBookBalances();
    EXPECT_EQ(PlayerLocalData::Coin(), 550);
    // Both devices spent the same coins before they met again.
    other["phone-2"][Currency::Coin] = {500, 1000};
    WalletBook::Adopt(other);
    PlayerLocalData::ApplyBookBalances();
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_EQ(WalletBook::Balance(Currency::Coin), 0);
    Restart();
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_NE(WalletBook::DeviceId(), "phone-2");
}

}  // namespace
}  // namespace tavorix
