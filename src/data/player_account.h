#pragma once
// The few parts of the player record that the rule managers change or read: the daily ticket,
// the coin, energy and note rewards, and the battle wins.
//
// The record itself (PlayerLocalData) lives a layer above the rules and keeps its values
// mirrored in memory, so the rules must not write its preference keys behind its back. The
// player layer installs an account that goes through the record's setters; until it does (tools,
// tests of the rules alone) the default account reads and writes the same preference keys
// directly, with the record's own bounds (never below 0, saturating at the 32-bit ends).
//
//   PlayerAccount::Get().SetTicket(1);
//   PlayerAccount::Get().AddCoin(task.rewardNum);
#include <functional>

namespace tavorix {

class PlayerAccount {
public:
    std::function<void(int)> SetTicket;
    std::function<void(int)> AddCoin;
    std::function<void(int)> AddPower;
    std::function<void(int)> AddNote;
    std::function<int()> BattleGameNumWin;

    // The installed account, or the preference-backed default.
    static const PlayerAccount& Get();
    // Missing functions of `account` keep the default's.
    static void Install(PlayerAccount account);
    static void Reset();  // back to the default
    static PlayerAccount PreferenceBacked();
};

}  // namespace tavorix
