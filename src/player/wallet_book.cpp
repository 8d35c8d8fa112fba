/*
 * Keeps the loaded totals in one static State and the rest in the preference store. Open fills the
 * State, and the public calls that need it open it themselves. Booking writes the numbered entry,
 * the entry count, the paid mark and the totals inside one batch, so they land together or not at
 * all. Balances come from the totals; the entries serve to rebuild this device's totals when the
 * stored text does not read, and to cross-check a balance.
 */
#include "player/wallet_book.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

#include "data/player_keys.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace tavorix {
namespace {

using engine::Prefs;
using Keys = PlayerPrefsKeys;

struct State {
    bool open = false;
    std::string device;
    int start = 0;
    DeviceCounters counters;
};

State& S() {
    static State s;
    return s;
}

// Not the game's seeded generator: two devices started with one seed (a test, a simulated
// season) must still be two devices.
std::string NewDeviceId() {
    // Four 32-bit draws, eight hex digits each with the lowest four bits first, give an id of 32
    // characters.
    std::random_device rd;
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = rd();
        for (int k = 0; k < 8; ++k, v >>= 4) id += digits[v & 15];
    }
    return id;
}

}  // namespace

void WalletBook::Open() {
    State& s = S();
    if (s.open) return;
    s.open = true;
    s.device = Prefs::GetString(Keys::ledgerDevice, "");
    // The legacy id cannot serve as a device's own, so it is replaced just as a missing or
    // malformed one is.
    if (!ValidDeviceId(s.device) || s.device == kLegacyDevice) {
        s.device = NewDeviceId();
        Prefs::SetString(Keys::ledgerDevice, s.device);
    }
    s.start = std::max(0, Prefs::GetInt(Keys::ledgerStarts, 0)) + 1;
    Prefs::SetInt(Keys::ledgerStarts, s.start);
    s.counters.clear();
    const std::string text = Prefs::GetString(Keys::ledgerCounters, "");
    if (!text.empty()) {
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_object())
            s.counters = CountersFromJson(j);
        else
            engine::LogError("ledger: the stored totals do not read; rebuilt from the entries");
        if (!j.is_object()) {
            // Entries hold this device's bookings only, so the totals of other devices are not
            // restored here. An amount of -30 adds 30 to spent: both totals count upwards.
            for (const Entry& e : Entries()) {
                CounterPair& p = s.counters[s.device][e.currency];
                if (e.amount >= 0)
                    p.earned += e.amount;
                else
                    p.spent -= e.amount;
            }
        }
    }
    s.counters[s.device];  // this device is always in its own book
}

void WalletBook::Close() {
    S() = State{};
}

bool WalletBook::IsOpen() {
    return S().open;
}

const std::string& WalletBook::DeviceId() {
    Open();
    return S().device;
}

int WalletBook::StartNumber() {
    Open();
    return S().start;
}

const DeviceCounters& WalletBook::Counters() {
    Open();
    return S().counters;
}

int64_t WalletBook::Balance(Currency c) {
    return BalanceOf(Counters(), c);
}

void WalletBook::Store() {
    Prefs::SetString(Keys::ledgerCounters, CountersToJson(S().counters).dump());
}

bool WalletBook::Book(Currency c, int64_t amount, const std::string& grantId,
                      const std::string& why) {
    Open();
    if (!grantId.empty() && Paid(grantId)) return false;
    // A zero amount with a grant id goes on, because its entry and paid mark are what MarkPaid
    // needs.
    if (amount == 0 && grantId.empty()) return true;
    Prefs::Batch batch;
    // Numbering starts at 1, since the number doubles as the paid mark and Paid reads 0 as not
    // paid.
    const int n = Prefs::GetInt(Keys::ledgerEntryCount, 0) + 1;
    nlohmann::json e = {{"id", grantId}, {"currency", CurrencyName(c)}, {"amount", amount}};
    if (!why.empty()) e["why"] = why;
    Prefs::SetString(Keys::LedgerEntry(n), e.dump());
    Prefs::SetInt(Keys::ledgerEntryCount, n);
    if (!grantId.empty()) Prefs::SetInt(Keys::LedgerPaid(grantId), n);
    CounterPair& p = S().counters[S().device][c];
    if (amount >= 0)
        p.earned += amount;
    else
        p.spent -= amount;
    Store();
    if (!batch.Commit()) {
        // The store rolled back; the totals in memory follow it.
        engine::LogErrorF("ledger: the entry for ", grantId.empty() ? why : grantId,
                          " was not stored");
        // Open returns at once while the book is open, so it has to be closed before the stored
        // totals can be read again. Reopening raises the start number too.
        Close();
        Open();
        return false;
    }
    return true;
}

bool WalletBook::MarkPaid(const std::string& grantId, const std::string& why) {
    return Book(Currency::Coin, 0, grantId, why);
}

bool WalletBook::Paid(const std::string& grantId) {
    return Prefs::GetInt(Keys::LedgerPaid(grantId), 0) != 0;
}

void WalletBook::Adopt(const DeviceCounters& merged) {
    Open();
    State& s = S();
    // Compared before the merge, while both sides can still be told apart. With 100 earned here
    // and 120 in the copy, the line is logged and 120 is kept.
    if (auto it = merged.find(s.device); it != merged.end()) {
        const CurrencyCounters& mine = s.counters[s.device];
        for (Currency c : kCurrencies)
            if (it->second[c].earned > mine[c].earned || it->second[c].spent > mine[c].spent)
                engine::LogErrorF("ledger: the other copy knew more of this device's ",
                                  CurrencyName(c), " than this folder; its totals are taken");
    }
    s.counters = MergeCounters(s.counters, merged);
    Store();
}

std::vector<WalletBook::Entry> WalletBook::Entries() {
    std::vector<Entry> out;
    const int count = Prefs::GetInt(Keys::ledgerEntryCount, 0);
    for (int n = 1; n <= count; ++n) {
        const auto j = nlohmann::json::parse(Prefs::GetString(Keys::LedgerEntry(n), ""), nullptr,
                                             false);
        const auto currency = j.is_object() && j.contains("currency") && j["currency"].is_string()
                                  ? CurrencyByName(j["currency"].get<std::string>())
                                  : std::nullopt;
        // The order of the tests matters: a value that is not an object has no currency, so the
        // amount lookup is not reached for it.
        if (!currency || !j.contains("amount") || !j["amount"].is_number_integer()) {
            engine::LogErrorF("ledger: entry ", n, " does not read");
            continue;
        }
        Entry e;
        e.number = n;
        e.currency = *currency;
        e.amount = j["amount"].get<int64_t>();
        if (j.contains("id") && j["id"].is_string()) e.id = j["id"].get<std::string>();
        if (j.contains("why") && j["why"].is_string()) e.why = j["why"].get<std::string>();
        out.push_back(std::move(e));
    }
    return out;
}

int64_t WalletBook::RebuiltBalance(Currency c) {
    Open();
    int64_t sum = 0;
    for (const Entry& e : Entries())
        if (e.currency == c) sum += e.amount;
    // This device's totals are skipped because its entries are already summed. Entries of +100 and
    // -30 here, with 50 earned and 20 spent elsewhere, give 100.
    for (const auto& [device, counters] : S().counters)
        if (device != S().device) sum += counters[c].earned - counters[c].spent;
    return sum;
}

}  // namespace tavorix
