#pragma once
// The book behind the player's balances: every change of coins, energy, tickets and notes on
// this device is an entry here, written in the same preference-store transaction as the balance
// it changes, and each device's earned and spent totals (data/wallet_counters.h) are kept beside
// them, this device's own and those merged in from the other devices of the account.
//
// The balances of the player record (player_local_data.h) are the book's sums: the record's
// setters book each change, and a merged save changes the other devices' totals only. An entry
// may carry a grant id; a grant id is booked at most once (Paid), which is what makes a reward
// paid once whatever the screens do (rules/ledger.h asks here).
//
//   WalletBook::Open();                                   // at InitData; makes the device id
//   WalletBook::Balance(Currency::Coin);                  // the sum over every device
//   WalletBook::Paid("daily:2027-01-04");                 // that grant was booked here
//
// Main thread only, like the record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/wallet_counters.h"

namespace tavorix {

class WalletBook {
public:
    struct Entry {
        int number = 0;     // 1, 2, ... in booking order
        std::string id;     // the grant id, "" for a change that pays for nothing in particular
        Currency currency = Currency::Coin;
        int64_t amount = 0;  // + earned, - spent
        std::string why;     // a short note for the log and the tools
    };

    // Loads the book from the preference store, making this data folder's device id the first
    // time. Booking opens it on its own; InitData opens it before the record is loaded.
    static void Open();
    static void Close();  // forget the loaded book (another preference store comes next)
    static bool IsOpen();

    static const std::string& DeviceId();
    // How many times the book was opened in this data folder, this opening included: ids made
    // from it (runs, video requests) never meet those of an earlier start.
    static int StartNumber();
    // Every device's totals, this one's included.
    static const DeviceCounters& Counters();
    static int64_t Balance(Currency c);

    // Books one change on this device. The caller writes the balance in the same transaction
    // (an open engine::Prefs::Batch); a grant id booked before is refused (false, nothing
    // booked). An amount of 0 books nothing unless it carries a grant id.
    static bool Book(Currency c, int64_t amount, const std::string& grantId, const std::string& why);
    // Marks a grant id paid without a currency change (an owned item), in the caller's batch.
    // False when it was paid before.
    static bool MarkPaid(const std::string& grantId, const std::string& why);
    static bool Paid(const std::string& grantId);

    // Takes in other devices' totals from a merged save: for every device the larger of each
    // total is kept. This device's own totals only grow here when the other copy knew more of
    // them than this folder does (a restored preference store); that is logged.
    static void Adopt(const DeviceCounters& merged);

    // The entries booked on this device, in order (damaged ones are skipped and logged).
    static std::vector<Entry> Entries();
    // The balance as the entries give it: this device's entries plus the other devices' totals.
    // Equal to Balance() unless the store was tampered with.
    static int64_t RebuiltBalance(Currency c);

private:
    static void Store();
};

}  // namespace tavorix
