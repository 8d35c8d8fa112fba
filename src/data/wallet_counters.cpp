/*
 * Joins two copies of the per-device totals, works out a balance from them, and carries them to
 * JSON and back. The writer and the reader take their currency keys from the same name table, so
 * what one writes the other finds. Totals read from JSON lie between 0 and INT64_MAX, yet the
 * balance still clamps, since a sum over several devices can overflow.
 */
#include "data/wallet_counters.h"

#include <algorithm>

namespace tavorix {
namespace {

// Indexed by the value of Currency, so the order must follow the enum.
constexpr const char* kNames[kCurrencyCount] = {"coin", "power", "ticket", "note"};

std::optional<int64_t> Total(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // Tested before the cast, which would otherwise turn a huge total negative.
        if (u > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(u);
    }
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<int64_t>();
    return std::nullopt;
}

}  // namespace

const char* CurrencyName(Currency c) {
    return kNames[size_t(c)];
}

std::optional<Currency> CurrencyByName(const std::string& name) {
    for (Currency c : kCurrencies)
        if (name == kNames[size_t(c)]) return c;
    return std::nullopt;
}

DeviceCounters MergeCounters(const DeviceCounters& a, const DeviceCounters& b) {
    DeviceCounters out = a;
    for (const auto& [device, theirs] : b) {
        // Creates a zero record for a device that only b knows. For a known one, {10, 4} and {8,
        // 6} merge to {10, 6}.
        CurrencyCounters& mine = out[device];
        for (Currency c : kCurrencies) {
            mine[c].earned = std::max(mine[c].earned, theirs[c].earned);
            mine[c].spent = std::max(mine[c].spent, theirs[c].spent);
        }
    }
    return out;
}

int64_t BalanceOf(const DeviceCounters& all, Currency c) {
    // Real totals stay far from the 64-bit ends; a hostile save must still not overflow.
    int64_t sum = 0;
    for (const auto& [device, counters] : all) {
        int64_t next = 0;
        // Clamps after each step. The result may be negative: earned 3 and spent 5 give -2.
        if (__builtin_add_overflow(sum, counters[c].earned, &next)) next = INT64_MAX;
        sum = next;
        if (__builtin_sub_overflow(sum, counters[c].spent, &next)) next = INT64_MIN;
        sum = next;
    }
    return sum;
}

nlohmann::ordered_json CountersToJson(const DeviceCounters& all) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [device, counters] : all) {
        nlohmann::ordered_json d = nlohmann::ordered_json::object();
        for (Currency c : kCurrencies)
            d[CurrencyName(c)] = nlohmann::ordered_json::array({counters[c].earned, counters[c].spent});
        j[device] = std::move(d);
    }
    return j;
}

DeviceCounters CountersFromJson(const nlohmann::json& j) {
    DeviceCounters all;
    if (!j.is_object()) return all;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!ValidDeviceId(it.key()) || !it->is_object()) continue;
        CurrencyCounters counters;
        for (Currency c : kCurrencies) {
            const auto p = it->find(CurrencyName(c));
            if (p == it->end() || !p->is_array() || p->size() != 2) continue;
            const auto earned = Total((*p)[0]), spent = Total((*p)[1]);
            // One bad half drops the whole pair, so [50, "x"] reads as [0, 0] and not as 50 earned
            // with nothing spent.
            if (!earned || !spent) continue;
            counters[c] = {*earned, *spent};
        }
        // A device whose pairs were all dropped still gets an entry of zeros.
        all[it.key()] = counters;
    }
    return all;
}

bool ValidDeviceId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    // Explicit ASCII ranges keep the answer independent of the locale.
    return std::all_of(id.begin(), id.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '-' || ch == '_';
    });
}

}  // namespace tavorix
