#pragma once
// The economy's one door: every reward, price and owned-item grant of the screens goes through
// here, and a grant carries the id of what it pays for, so the same thing is never paid twice
// whatever the screens do (two taps, a late video answer, a second sign-in).
//
//   if (Ledger::Grant(Ledger::DailyBoxId(Clock::Now()), Currency::Coin, 200) == LedgerAnswer::Paid)
//       Openbox(200);
//   switch (Ledger::Spend(Currency::Coin, 150, "unlock 1002")) { ... NotEnough: show the shop }
//   Ledger::GrantItem(Ledger::PurchaseId(txn), OwnedItem::RemoveAd, 0);
//   Ledger::BuyItem(Currency::Coin, 300, OwnedItem::Theme, 4, Ledger::UnlockId(OwnedItem::Theme, 4));
//
// Refusals are answers, never silent returns. Each payment is booked in the player's book
// (player/wallet_book.h) in the same preference-store transaction as the balance it changes.
// Main thread only.
#include <string>

#include "data/date_time.h"
#include "data/wallet_counters.h"

namespace tavorix {

enum class LedgerAnswer {
    Paid,         // booked
    AlreadyPaid,  // that grant id was paid before: nothing changed
    NotEnough,    // a price above the balance: nothing changed
    Refused,      // a bad request (an amount below 0, an unknown item): nothing changed
};
const char* LedgerAnswerName(LedgerAnswer a);

enum class OwnedItem { Theme, Ball, Song, VIP, RemoveAd, Unlimited };

class Ledger {
public:
    // Pays `amount` (>= 0) of `c` for `grantId` once.
    static LedgerAnswer Grant(const std::string& grantId, Currency c, int amount);
    // Takes a price: NotEnough when the balance is below it. A grant id (optional) makes the
    // spending once only too (a revive for one run).
    static LedgerAnswer Spend(Currency c, int amount, const std::string& what,
                              const std::string& grantId = "");
    // Buys one currency with another in one transaction (energy for coins): NotEnough when the
    // price is above the balance.
    static LedgerAnswer Exchange(Currency pay, int price, Currency get, int amount,
                                 const std::string& what);
    // Sets an owned item (a theme or ball id, a level id for a song; 0 for the flags) once for
    // `grantId`; AlreadyPaid when that id was granted before.
    static LedgerAnswer GrantItem(const std::string& grantId, OwnedItem item, int id);
    // Buys an owned item with a currency in one transaction; `grantId` names what is bought
    // (UnlockId), so a second tap, or the same item bought from another screen, is AlreadyPaid
    // and costs nothing. NotEnough when the price is above the balance.
    static LedgerAnswer BuyItem(Currency c, int price, OwnedItem item, int id,
                                const std::string& grantId);
    static bool IsPaid(const std::string& grantId);
    // The star total follows the levels' best results (a maximum, not a counted currency): the
    // results screen raises it by what a level's new best added.
    static void AddStars(int delta);

    // A number no earlier start of the game in this data folder handed out ("12.3": the 12th
    // start, its 3rd number), for the ids of runs and video requests.
    static std::string NewSerial();
    static int64_t NextRequest();  // this start's next number (1, 2, ...)

    // The ids of what the game pays for.
    static std::string DailyBoxId(DateTime day);                    // "daily:2027-01-04"
    static std::string TaskId(int taskId, const std::string& period);  // "task:7:2027-01-04"
    static std::string SignInRewardId();                               // "signin"
    static std::string PurchaseId(const std::string& transaction);     // "purchase:<txn>"
    // A restore of an owned product: the store is the authority, so each restore grants anew
    // ("restore:<product>:<serial>"); owning a flag twice changes nothing.
    static std::string RestoreId(const std::string& product);
    static std::string ReviveId(const std::string& run);               // "revive:<run>"
    // What a run pays for itself ("run:12.3:coins", "run:12.3:battle").
    static std::string RunRewardId(const std::string& run, const std::string& what);
    static std::string UnlockId(OwnedItem item, int id);  // "unlock:song:1002", "unlock:vip:0"
    // "video:<placement>:<start>.<request>" (a request number of NextRequest()).
    static std::string VideoRewardId(const std::string& placement, int64_t request);
    static std::string DayText(DateTime day);  // "2027-01-04"
};

}  // namespace tavorix
