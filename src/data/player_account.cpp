/*
 * Supplies the default account, which works straight on the preference store, and keeps the one
 * account that Get hands out. Install and Reset assign over that object in place, so a reference
 * from an earlier Get sees the new functions.
 */
#include "data/player_account.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "data/player_keys.h"
#include "engine/prefs.h"

namespace tavorix {
namespace {

using Keys = PlayerPrefsKeys;

int Saturate(int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Coins, tickets and notes never go below 0; energy has no lower bound.
std::function<void(int)> Adder(const char* key, bool floorAtZero) {
    // Captures the pointer, not the text, so the key must outlive the function; the key constants
    // do.
    return [key, floorAtZero](int delta) {
        // Widened to 64 bits before adding, since an int sum can overflow: 2147483647 plus 5 is
        // stored as 2147483647.
        int v = Saturate(int64_t(engine::Prefs::GetInt(key, 0)) + delta);
        if (floorAtZero && v < 0) v = 0;
        engine::Prefs::SetInt(key, v);
    };
}

PlayerAccount& Installed() {
    static PlayerAccount account = PlayerAccount::PreferenceBacked();
    return account;
}

}  // namespace

PlayerAccount PlayerAccount::PreferenceBacked() {
    PlayerAccount a;
    a.SetTicket = [](int value) {
        engine::Prefs::SetInt(Keys::playerTicket, value < 0 ? 0 : value);
    };
    a.AddCoin = Adder(Keys::playerCoin, true);
    a.AddPower = Adder(Keys::playerPower, false);
    a.AddNote = Adder(Keys::playerNote, true);
    a.BattleGameNumWin = [] { return engine::Prefs::GetInt(Keys::battleGameNumWin, 0); };
    return a;
}

const PlayerAccount& PlayerAccount::Get() {
    return Installed();
}

void PlayerAccount::Install(PlayerAccount account) {
    // Starts from a fresh default, so functions of an earlier Install do not carry over.
    PlayerAccount base = PreferenceBacked();
    if (account.SetTicket) base.SetTicket = std::move(account.SetTicket);
    if (account.AddCoin) base.AddCoin = std::move(account.AddCoin);
    if (account.AddPower) base.AddPower = std::move(account.AddPower);
    if (account.AddNote) base.AddNote = std::move(account.AddNote);
    if (account.BattleGameNumWin) base.BattleGameNumWin = std::move(account.BattleGameNumWin);
    Installed() = std::move(base);
}

void PlayerAccount::Reset() {
    Installed() = PreferenceBacked();
}

}  // namespace tavorix
