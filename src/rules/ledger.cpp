/*
 * Pays rewards, takes prices and hands out owned items, using grant ids to tell what was paid
 * before. Bad input is turned away first, then an id already booked, then a price above the
 * balance, as far as each applies, and the writes come last. WalletBook answers for the paid ids,
 * PlayerLocalData for balances and owned items, and a Prefs batch holds together writes that
 * belong to one payment. The id builders at the end decide what counts as the same thing being
 * paid for.
 */
#include "rules/ledger.h"

#include <cstdio>

#include "engine/log.h"
#include "engine/prefs.h"
#include "player/player_local_data.h"
#include "player/wallet_book.h"

namespace tavorix {

const char* LedgerAnswerName(LedgerAnswer a) {
    switch (a) {
        case LedgerAnswer::Paid:
            return "paid";
        case LedgerAnswer::AlreadyPaid:
            return "already paid";
        case LedgerAnswer::NotEnough:
            return "not enough";
        case LedgerAnswer::Refused:
            return "refused";
    }
    return "?";
}

LedgerAnswer Ledger::Grant(const std::string& grantId, Currency c, int amount) {
    if (amount < 0 || grantId.empty()) {
        engine::LogErrorF("ledger: a grant needs an id and an amount >= 0 (", grantId, ", ",
                          amount, ")");
        return LedgerAnswer::Refused;
    }
    // Asked before the write, so a repeated grant ends here with the balance untouched. BookChange
    // gets the id as well, and a false from it is also answered as AlreadyPaid.
    if (WalletBook::Paid(grantId)) return LedgerAnswer::AlreadyPaid;
    if (!PlayerLocalData::BookChange(c, amount, grantId, "grant")) return LedgerAnswer::AlreadyPaid;
    return LedgerAnswer::Paid;
}

LedgerAnswer Ledger::Spend(Currency c, int amount, const std::string& what,
                           const std::string& grantId) {
    if (amount < 0) {
        engine::LogErrorF("ledger: a price below 0 for ", what);
        return LedgerAnswer::Refused;
    }
    // An empty id skips this check, so a spending without one is charged on each call.
    if (!grantId.empty() && WalletBook::Paid(grantId)) return LedgerAnswer::AlreadyPaid;
    // Strictly below: with 150 coins a price of 150 passes and leaves 0, while 149 coins give
    // NotEnough.
    if (PlayerLocalData::BalanceOf(c) < amount) return LedgerAnswer::NotEnough;
    if (!PlayerLocalData::BookChange(c, -amount, grantId, what)) return LedgerAnswer::AlreadyPaid;
    return LedgerAnswer::Paid;
}

LedgerAnswer Ledger::Exchange(Currency pay, int price, Currency get, int amount,
                              const std::string& what) {
    if (price < 0 || amount < 0) {
        engine::LogErrorF("ledger: a negative price or amount for ", what);
        return LedgerAnswer::Refused;
    }
    if (PlayerLocalData::BalanceOf(pay) < price) return LedgerAnswer::NotEnough;
    // One batch for both bookings, so the price is not stored apart from what it buys. With a
    // balance of 120, a price of 100 and an amount of 5, one currency ends at 20 and the other 5
    // higher. Neither booking carries an id, so each call exchanges again.
    engine::Prefs::Batch batch;
    PlayerLocalData::BookChange(pay, -price, "", what);
    PlayerLocalData::BookChange(get, amount, "", what);
    batch.Commit();
    return LedgerAnswer::Paid;
}

namespace {

void SetOwned(OwnedItem item, int id) {
    switch (item) {
        case OwnedItem::Theme:
        case OwnedItem::Ball:
            PlayerLocalData::SetThemeUnlock(id, true);
            break;
        case OwnedItem::Song:
            PlayerLocalData::UnlockSong(id);
            break;
        case OwnedItem::VIP:
            PlayerLocalData::SetIsVIP(true);
            break;
        case OwnedItem::RemoveAd:
            PlayerLocalData::SetIsRemoveAd(true);
            break;
        case OwnedItem::Unlimited:
            PlayerLocalData::SetIsUnlimited(true);
            break;
    }
}

// These words become part of the unlock ids (UnlockId), so changing one would make an item bought
// earlier look unpaid to BuyItem.
const char* ItemName(OwnedItem item) {
    switch (item) {
        case OwnedItem::Theme:
            return "theme";
        case OwnedItem::Ball:
            return "ball";
        case OwnedItem::Song:
            return "song";
        case OwnedItem::VIP:
            return "vip";
        case OwnedItem::RemoveAd:
            return "removead";
        case OwnedItem::Unlimited:
            return "unlimited";
    }
    return "?";
}

// Kept in memory and back at 0 with each launch; NextRequest adds before it returns, so the first
// number is 1. The start number in NewSerial keeps launches apart.
int64_t& RequestCount() {
    static int64_t n = 0;
    return n;
}

}  // namespace

LedgerAnswer Ledger::GrantItem(const std::string& grantId, OwnedItem item, int id) {
    if (grantId.empty()) return LedgerAnswer::Refused;
    if (WalletBook::Paid(grantId)) return LedgerAnswer::AlreadyPaid;
    engine::Prefs::Batch batch;
    SetOwned(item, id);
    // Marked in the same batch as the item: an item stored without its mark could be granted
    // again, and a mark without its item would block the grant for good.
    WalletBook::MarkPaid(grantId, "item");
    batch.Commit();
    return LedgerAnswer::Paid;
}

LedgerAnswer Ledger::BuyItem(Currency c, int price, OwnedItem item, int id,
                             const std::string& grantId) {
    if (price < 0 || grantId.empty()) {
        engine::LogErrorF("ledger: a purchase needs an id and a price >= 0 (", grantId, ", ",
                          price, ")");
        return LedgerAnswer::Refused;
    }
    if (WalletBook::Paid(grantId)) return LedgerAnswer::AlreadyPaid;
    if (PlayerLocalData::BalanceOf(c) < price) return LedgerAnswer::NotEnough;
    engine::Prefs::Batch batch;
    if (!PlayerLocalData::BookChange(c, -price, grantId, std::string("buy ") + ItemName(item)))
        return LedgerAnswer::AlreadyPaid;
    // Ownership follows the charge: when BookChange turns the id down, the function has already
    // left.
    SetOwned(item, id);
    batch.Commit();
    return LedgerAnswer::Paid;
}

void Ledger::AddStars(int delta) {
    PlayerLocalData::AddPlayerStar(delta);
}

int64_t Ledger::NextRequest() {
    return ++RequestCount();
}

std::string Ledger::NewSerial() {
    return std::to_string(WalletBook::StartNumber()) + "." + std::to_string(NextRequest());
}

bool Ledger::IsPaid(const std::string& grantId) {
    return WalletBook::Paid(grantId);
}

std::string Ledger::DayText(DateTime day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.Year(), day.Month(), day.Day());
    return text;
}

std::string Ledger::DailyBoxId(DateTime day) {
    return "daily:" + DayText(day);
}
std::string Ledger::TaskId(int taskId, const std::string& period) {
    return "task:" + std::to_string(taskId) + ":" + period;
}
std::string Ledger::SignInRewardId() {
    return "signin";
}
std::string Ledger::PurchaseId(const std::string& transaction) {
    return "purchase:" + transaction;
}
std::string Ledger::RestoreId(const std::string& product) {
    return "restore:" + product + ":" + NewSerial();
}
std::string Ledger::ReviveId(const std::string& run) {
    return "revive:" + run;
}
std::string Ledger::RunRewardId(const std::string& run, const std::string& what) {
    return "run:" + run + ":" + what;
}
std::string Ledger::UnlockId(OwnedItem item, int id) {
    return std::string("unlock:") + ItemName(item) + ":" + std::to_string(id);
}
// Takes the caller's request number instead of drawing a new one, so a repeated answer to one
// request maps to the same id: request 3 of start 12 ends in "12.3".
std::string Ledger::VideoRewardId(const std::string& placement, int64_t request) {
    return "video:" + placement + ":" + std::to_string(WalletBook::StartNumber()) + "." +
           std::to_string(request);
}

}  // namespace tavorix
