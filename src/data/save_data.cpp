/*
 * Reads, writes and merges save records, and can pull out the version alone without building a
 * tree. Parse holds outside text to the size, depth and value bounds, then hands the tree to
 * FromJson. Both VersionOf forms apply the same bounds through a SAX reader, and one of them feeds
 * it from pieces. MergeSaves takes two records already read, picks a leading side by version and
 * settles each group of fields by its own rule. The bounds and the notion of a version must stay
 * alike on the tree and SAX paths, or they would disagree about the same text.
 */
#include "data/save_data.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <optional>
#include <stdexcept>

namespace tavorix {
namespace {

// Unsigned values are tested first because is_number_integer() is true for them as well, and
// reading a huge one as int64_t would wrap. 2147483648 gives nullopt instead of a negative number,
// and a float such as 3.0 is refused too.
std::optional<int32_t> Int32(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return int32_t(u);
    }
    if (!v.is_number_integer()) return std::nullopt;
    const int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(i);
}

// The parser stores non-negative integers as unsigned, so text normally takes the first branch;
// the signed one serves values built in code. -1, 1.0 and anything above the int64_t maximum give
// nullopt.
std::optional<int64_t> Version(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<int64_t>();
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json SongSaveData::ToJson() const {
    return {{"id", id}, {"star", star}, {"score", score}, {"unlock", unlock}, {"fav", fav}};
}

nlohmann::ordered_json SaveData::ToJson() const {
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (const SongSaveData& s : songList) songs.push_back(s.ToJson());
    nlohmann::ordered_json j;
    j["isUpdate"] = isUpdate;
    j["version"] = version;
    j["person"] = person.ToJson();
    j["themeList"] = themeList;
    j["songList"] = std::move(songs);
    // The keys from here on are written only when they hold something. FromJson leaves the same
    // fields empty when a key is absent, so the omission survives a round trip, and HasCounters()
    // stays false for a record without counters.
    if (!device.empty()) j["device"] = device;
    if (!ballList.empty()) j["ballList"] = ballList;
    if (!counters.empty()) j["counters"] = CountersToJson(counters);
    if (!settings.empty()) {
        nlohmann::ordered_json set = nlohmann::ordered_json::object();
        // Gives the two-element array [value, time], the shape FromJson insists on.
        for (const auto& [key, v] : settings) set[key] = {v.value, v.time};
        j["settings"] = std::move(set);
    }
    return j;
}

SaveData SaveData::FromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw std::invalid_argument("a save record is a JSON object");
    SaveData d;
    // The version is settled before anything else is read, as it is the only field whose absence
    // or wrong type makes this function throw by itself.
    auto version = j.find("version");
    if (version == j.end()) throw std::invalid_argument("the save record has no \"version\"");
    const auto v = Version(*version);
    if (!v) throw std::invalid_argument("the save record's \"version\" is not a whole number >= 0");
    d.version = *v;
    if (auto it = j.find("isUpdate"); it != j.end() && it->is_boolean()) d.isUpdate = *it;
    if (auto it = j.find("person"); it != j.end() && it->is_object())
        d.person = PersonData::FromJson(*it);
    if (auto it = j.find("themeList"); it != j.end() && it->is_array())
        for (const auto& t : *it)
            if (auto id = Int32(t)) d.themeList.push_back(*id);
    if (auto it = j.find("songList"); it != j.end() && it->is_array()) {
        for (const auto& e : *it) {
            if (!e.is_object()) continue;
            auto idIt = e.find("id");
            if (idIt == e.end()) continue;
            const auto id = Int32(*idIt);
            if (!id) continue;
            // Starts from the defaults, so an entry with only an "id" becomes an unlocked level
            // with no stars and no score. Repeated ids are all kept here; MergeSaves is where they
            // collapse into one.
            SongSaveData s;
            s.id = *id;
            if (auto f = e.find("star"); f != e.end())
                if (auto n = Int32(*f)) s.star = *n;
            if (auto f = e.find("score"); f != e.end())
                if (auto n = Int32(*f)) s.score = *n;
            if (auto f = e.find("unlock"); f != e.end() && f->is_boolean()) s.unlock = *f;
            if (auto f = e.find("fav"); f != e.end() && f->is_boolean()) s.fav = *f;
            d.songList.push_back(s);
        }
    }
    if (auto it = j.find("device"); it != j.end() && it->is_string() &&
                                    ValidDeviceId(it->get<std::string>()))
        d.device = it->get<std::string>();
    if (auto it = j.find("ballList"); it != j.end() && it->is_array())
        for (const auto& t : *it)
            if (auto id = Int32(t)) d.ballList.push_back(*id);
    if (auto it = j.find("counters"); it != j.end()) d.counters = CountersFromJson(*it);
    if (auto it = j.find("settings"); it != j.end() && it->is_object()) {
        // Leniently, as the rest: an entry that is not [number, time >= 0] under a short key is
        // dropped; a hostile record cannot make the list long.
        for (const auto& [key, v] : it->items()) {
            // Only accepted entries count towards the limit. The parsed object iterates in key
            // order, so the settings kept are the first ones by key, not by position in the text.
            if (d.settings.size() >= kMaxSettings) break;
            if (key.empty() || key.size() > 64 || !v.is_array() || v.size() != 2) continue;
            const auto time = Version(v[1]);  // a whole number >= 0, as a version is
            if (!v[0].is_number() || !time) continue;
            d.settings[key] = {v[0], *time};
        }
    }
    return d;
}

namespace {

// Goes through a set, so the result is ascending and free of duplicates: {3, 1} and {1, 2} give
// {1, 2, 3}.
std::vector<int32_t> United(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    std::set<int32_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    return {all.begin(), all.end()};
}

// Counter balances are 64-bit but the person's fields are 32-bit: -5 becomes 0 and 3000000000
// becomes 2147483647.
int32_t Int32Clamped(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// A record's counters with an older build's balances folded in: what its person holds beyond
// the balance `counted` is booked to the legacy pseudo-device, never lowering what is there.
void FoldLegacy(DeviceCounters& counters, const PersonData& legacy) {
    const std::pair<Currency, int32_t> held[] = {{Currency::Coin, legacy.coin},
                                                 {Currency::Power, legacy.power}};
    for (const auto& [c, value] : held) {
        const int64_t balance = BalanceOf(counters, c);
        // With 500 coins held and a counted balance of 320, 180 are booked as earned. A person
        // holding 300 against the same 320 books nothing.
        if (value > balance) counters[kLegacyDevice][c].earned += value - balance;
    }
}

}  // namespace

SavedSettings MergeSettings(const SavedSettings& a, const SavedSettings& b) {
    SavedSettings m = a;
    for (const auto& [key, theirs] : b) {
        auto [it, fresh] = m.try_emplace(key, theirs);
        if (fresh) continue;
        SettingSave& mine = it->second;
        // The tie compares the dumped text, not the number, so "9" beats "10". That is enough
        // here: the order only has to come out the same whichever side is `a`.
        if (theirs.time > mine.time ||
            (theirs.time == mine.time && theirs.value.dump() > mine.value.dump()))
            mine = theirs;
    }
    return m;
}

SaveData MergeSaves(const SaveData& a, const SaveData& b) {
    const bool aLeads = a.version >= b.version;
    const SaveData& lead = aLeads ? a : b;
    const SaveData& other = aLeads ? b : a;
    SaveData m;
    m.version = lead.version;
    m.device = lead.device;
    // The whole person is copied first, so a field not merged below keeps the leading side's
    // value.
    m.person = lead.person;
    auto text = [](const std::string& first, const std::string& second) {
        return first.empty() ? second : first;
    };
    // An empty text on the leading side does not erase one the other side has.
    m.person.name = text(lead.person.name, other.person.name);
    m.person.avatar = text(lead.person.avatar, other.person.avatar);
    m.person.userId = text(lead.person.userId, other.person.userId);
    m.person.isVIP = a.person.isVIP || b.person.isVIP;
    m.person.isRemoveAd = a.person.isRemoveAd || b.person.isRemoveAd;
    m.person.isUnlimited = a.person.isUnlimited || b.person.isUnlimited;
    m.person.star = std::max(a.person.star, b.person.star);
    m.themeList = United(a.themeList, b.themeList);
    m.ballList = United(a.ballList, b.ballList);

    std::map<int32_t, SongSaveData> songs;
    // The leading side goes in first, which is what makes its "fav" win: the loop below raises
    // stars, score and unlock but leaves "fav" alone. If this list repeats an id, its last entry
    // stands.
    for (const SongSaveData& s : lead.songList) songs[s.id] = s;
    for (const SongSaveData& s : other.songList) {
        auto [it, fresh] = songs.try_emplace(s.id, s);
        if (fresh) continue;
        it->second.star = std::max(it->second.star, s.star);
        it->second.score = std::max(it->second.score, s.score);
        it->second.unlock = it->second.unlock || s.unlock;
    }
    // The map is keyed by id, so the merged list comes out in ascending id order whatever order
    // the inputs had.
    for (auto& [id, s] : songs) m.songList.push_back(s);
    m.settings = MergeSettings(a.settings, b.settings);

    if (a.HasCounters() || b.HasCounters()) {
        m.counters = MergeCounters(a.counters, b.counters);
        // Folding comes after the merge so that the older side is measured against the balance of
        // the counters from the other side. With 300 counted on one side and a plain 450 on the
        // other, 150 are booked and the result is 450, not 750.
        if (!a.HasCounters()) FoldLegacy(m.counters, a.person);
        if (!b.HasCounters()) FoldLegacy(m.counters, b.person);
        m.person.coin = Int32Clamped(BalanceOf(m.counters, Currency::Coin));
        m.person.power = Int32Clamped(BalanceOf(m.counters, Currency::Power));
    } else {
        m.person.coin = std::max(a.person.coin, b.person.coin);
        m.person.power = std::max(a.person.power, b.person.power);
    }
    return m;
}

namespace {

// Thrown out of the parser callback in Parse and caught there. It is a type of its own so that the
// handler takes nothing else, and `what` is the middle of the final message.
struct OverBound {
    const char* what;
};

// Reads only the top-level "version" while it checks the whole text is JSON within the bounds.
class VersionReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Empty while sawVersion is true means that the last "version" given was not a whole number >=
    // 0.
    std::optional<int64_t> version;
    bool sawVersion = false;
    bool topIsObject = false;

    bool null() override { return Value(nlohmann::json()); }
    bool boolean(bool v) override { return Value(v); }
    bool number_integer(number_integer_t v) override { return Value(v); }
    bool number_unsigned(number_unsigned_t v) override { return Value(v); }
    bool number_float(number_float_t v, const string_t&) override { return Value(v); }
    // A string is never a version, so a null stands in for it and the text is not copied into a
    // JSON value.
    bool string(string_t&) override { return Value(nullptr); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
        // Depth 1 is directly inside the outermost container, so a "version" key nested in
        // "person" or in a song entry is ignored.
        nextIsVersion_ = depth_ == 1 && k == "version";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Containers and plain values count, keys do not, which matches the events Parse counts.
    // Returning false makes the parser stop.
    bool Count() { return ++values_ <= SaveData::kMaxValues; }
    bool Open(bool object) {
        if (depth_ == 0) topIsObject = object;
        if (++depth_ > SaveData::kMaxDepth) return false;
        // A "version" that is an object or an array: as in the full read, the last one given
        // is the record's, and this one is no version.
        if (nextIsVersion_) {
            sawVersion = true;
            version.reset();
        }
        nextIsVersion_ = false;
        return Count();
    }
    bool Close() {
        --depth_;
        return true;
    }
    bool Value(const nlohmann::json& v) {
        if (nextIsVersion_) {
            sawVersion = true;
            // Assigned even when it comes out empty, so a later duplicate replaces an earlier one:
            // {"version": 3, "version": "x"} ends with no version.
            version = Version(v);
            nextIsVersion_ = false;
        }
        return Count();
    }

    int depth_ = 0;
    size_t values_ = 0;
    bool nextIsVersion_ = false;
};

// The pieces of a streamed text as one run of characters for the parser. A piece that cannot
// be had, or more than the text bound, ends the run early and marks it failed; nothing is
// thrown through the parser.
class PieceSource {
public:
    // Fetches the first piece at once, so AtEnd() is already meaningful when a PieceIterator is
    // built. `next` is held by reference and must outlive this object.
    explicit PieceSource(const std::function<std::string_view()>& next) : next_(next) { Refill(); }
    bool AtEnd() const { return at_ >= piece_.size(); }
    const char& Here() const { return piece_[at_]; }
    void Advance() {
        if (++at_ >= piece_.size()) Refill();
    }
    // The parser sees only an early end of text, so whoever runs it must check this flag as well
    // as the parse result.
    bool failed = false;

private:
    void Refill() {
        at_ = 0;
        piece_ = {};
        if (ended_) return;
        try {
            piece_ = next_();
        } catch (const std::exception&) {
            failed = true;
        }
        // A piece is counted in full when it arrives; the one that crosses the bound is dropped
        // whole.
        total_ += piece_.size();
        if (total_ > SaveData::kMaxTextBytes) {
            failed = true;
            piece_ = {};
        }
        // An empty piece, a failure and the bound all end the run for good: ended_ keeps next_
        // from being called again.
        if (piece_.empty()) ended_ = true;
    }

    const std::function<std::string_view()>& next_;
    // A view, not a copy: the bytes behind it must stay valid until next_ is called again.
    std::string_view piece_;
    size_t at_ = 0, total_ = 0;
    bool ended_ = false;
};

class PieceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    PieceIterator() = default;
    // A null source marks the end, so an iterator that runs out compares equal to a
    // default-constructed one. Copies share one source, so the text can be walked only once.
    explicit PieceIterator(PieceSource* s) : s_(s->AtEnd() ? nullptr : s) {}
    reference operator*() const { return s_->Here(); }
    PieceIterator& operator++() {
        s_->Advance();
        if (s_->AtEnd()) s_ = nullptr;
        return *this;
    }
    PieceIterator operator++(int) {
        PieceIterator was = *this;
        ++*this;
        return was;
    }
    bool operator==(const PieceIterator& o) const { return s_ == o.s_; }

private:
    PieceSource* s_ = nullptr;
};

std::optional<int64_t> VersionOfReader(const VersionReader& reader) {
    if (!reader.topIsObject || !reader.sawVersion) return std::nullopt;
    return reader.version;
}

}  // namespace

SaveData SaveData::Parse(const std::string& text) {
    if (text.size() > kMaxTextBytes)
        throw std::invalid_argument("the save record is over " + std::to_string(kMaxTextBytes) +
                                    " bytes");
    size_t values = 0;
    // The tree is built only while the text keeps within the bounds: the callback sees every
    // value as it comes and stops the parse at the first one past them.
    const nlohmann::json::parser_callback_t bound =
        [&values](int depth, nlohmann::json::parse_event_t ev, nlohmann::json&) {
            using E = nlohmann::json::parse_event_t;
            // The outermost container arrives with depth 0, so 16 levels pass and the 17th, at
            // depth 16, is refused, just as VersionReader::Open refuses it.
            if ((ev == E::object_start || ev == E::array_start) && depth >= kMaxDepth)
                throw OverBound{"nests too deep"};
            if ((ev == E::value || ev == E::object_start || ev == E::array_start) &&
                ++values > kMaxValues)
                throw OverBound{"holds too many values"};
            return true;
        };
    nlohmann::json j;
    try {
        // With exceptions turned off, a syntax error yields a discarded value, tested below;
        // OverBound still gets out because the callback throws it.
        j = nlohmann::json::parse(text, bound, false);
    } catch (const OverBound& e) {
        throw std::invalid_argument(std::string("the save record ") + e.what + " (at most " +
                                    std::to_string(kMaxDepth) + " levels and " +
                                    std::to_string(kMaxValues) + " values)");
    }
    if (j.is_discarded()) throw std::invalid_argument("the save record is not JSON text");
    return FromJson(j);
}

std::optional<int64_t> SaveData::VersionOf(const std::string& text) {
    if (text.size() > kMaxTextBytes) return std::nullopt;
    VersionReader reader;
    // The last argument asks for strict parsing: text after the JSON value makes the read fail, as
    // it does in Parse.
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    return VersionOfReader(reader);
}

std::optional<int64_t> SaveData::VersionOf(const std::function<std::string_view()>& next) {
    PieceSource source(next);
    VersionReader reader;
    const bool parsed = nlohmann::json::sax_parse(PieceIterator(&source), PieceIterator(), &reader,
                                                  nlohmann::json::input_format_t::json, true);
    // A source can fail just after a complete record, where the parser sees an ordinary end and
    // succeeds, so both results are needed.
    if (!parsed || source.failed) return std::nullopt;
    return VersionOfReader(reader);
}

}  // namespace tavorix
