#pragma once
// What each device has earned and spent of each currency, the part of the save that lets two
// devices under one account merge without losing a coin.
//
// Every device keeps a pair of grow-only totals per currency (earned, spent) and only ever adds
// to its own pair; a balance is the sum over all devices of earned minus spent. Merging two
// copies takes, device by device, the larger of each total, so merging is order-free and a copy
// merged twice changes nothing.
//
//   DeviceCounters all = MergeCounters(mine, theirs);
//   int64_t coins = BalanceOf(all, Currency::Coin);
//
// JSON form (the save's "counters"): {"<device id>": {"coin": [earned, spent], "power": [...],
// "ticket": [...], "note": [...]}, ...}. Reading is lenient like the rest of the save: a device
// or a pair that is not of that shape is dropped, a missing currency reads as [0, 0].
#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavorix {

// The balances kept as counters. Stars are not among them: the star total follows the best
// results of the levels, which merge as maxima.
enum class Currency : int { Coin = 0, Power = 1, Ticket = 2, Note = 3 };
inline constexpr int kCurrencyCount = 4;
inline constexpr std::array<Currency, kCurrencyCount> kCurrencies = {
    Currency::Coin, Currency::Power, Currency::Ticket, Currency::Note};

const char* CurrencyName(Currency c);  // "coin", "power", "ticket", "note"
std::optional<Currency> CurrencyByName(const std::string& name);

struct CounterPair {
    int64_t earned = 0;
    int64_t spent = 0;
    friend bool operator==(const CounterPair&, const CounterPair&) = default;
};

struct CurrencyCounters {
    std::array<CounterPair, kCurrencyCount> pairs{};
    CounterPair& operator[](Currency c) { return pairs[size_t(c)]; }
    const CounterPair& operator[](Currency c) const { return pairs[size_t(c)]; }
    friend bool operator==(const CurrencyCounters&, const CurrencyCounters&) = default;
};

using DeviceCounters = std::map<std::string, CurrencyCounters>;

// The pseudo-device that holds what a save of an older build (without counters) brought in.
inline constexpr const char* kLegacyDevice = "legacy";

DeviceCounters MergeCounters(const DeviceCounters& a, const DeviceCounters& b);
int64_t BalanceOf(const DeviceCounters& all, Currency c);

nlohmann::ordered_json CountersToJson(const DeviceCounters& all);
DeviceCounters CountersFromJson(const nlohmann::json& j);

// A device id as the save carries it: 1 to 64 letters, digits, '-' or '_'.
bool ValidDeviceId(const std::string& id);

}  // namespace tavorix
