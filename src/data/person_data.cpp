/*
 * Turns a person into JSON and back under the same ten key names. Reading starts from a default
 * person and overwrites a field only when its key holds a fitting value, so one bad entry does not
 * cost the rest of the record.
 */
#include "data/person_data.h"

#include <limits>
#include <stdexcept>

namespace tavorix {

nlohmann::ordered_json PersonData::ToJson() const {
    // A list made up only of pairs that start with a text becomes a JSON object; ordered_json
    // keeps the keys in this order.
    return {{"name", name},
            {"avatar", avatar},
            {"userId", userId},
            {"openId", openId},
            {"isVIP", isVIP},
            {"isRemoveAd", isRemoveAd},
            {"isUnlimited", isUnlimited},
            {"coin", coin},
            {"star", star},
            {"power", power}};
}

PersonData PersonData::FromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw std::invalid_argument("a person is a JSON object");
    PersonData p;
    auto text = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string()) out = it->get<std::string>();
    };
    auto flag = [&](const char* key, bool& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_boolean()) out = it->get<bool>();
    };
    auto number = [&](const char* key, int32_t& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return;
        // Large unsigned values must be caught before the signed read: 18446744073709551615 read
        // as int64_t would turn into -1 and pass the range check below.
        if (it->is_number_unsigned()) {
            const uint64_t v = it->get<uint64_t>();
            if (v <= uint64_t(std::numeric_limits<int32_t>::max())) out = int32_t(v);
            return;
        }
        const int64_t v = it->get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            out = int32_t(v);
    };
    text("name", p.name);
    text("avatar", p.avatar);
    text("userId", p.userId);
    text("openId", p.openId);
    flag("isVIP", p.isVIP);
    flag("isRemoveAd", p.isRemoveAd);
    flag("isUnlimited", p.isUnlimited);
    number("coin", p.coin);
    number("star", p.star);
    number("power", p.power);
    return p;
}

}  // namespace tavorix
