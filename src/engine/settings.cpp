/*
 * Answers typed lookups of settings by key. A value is sought in the overrides, the environment,
 * the player's file and the main file, and last derived from a base address. All layers sit in one
 * state behind a shared mutex: getters lock it shared, loads and overrides alone. A lookup returns
 * the value with a text saying where it came from, which ends up in the SettingsError thrown for a
 * wrong type. Load empties the player's layer, so LoadPlayerFile has to come after it. The two
 * checks collect findings as text for the caller to report.
 */
#include "engine/settings.h"
#include "engine/build_paths.h"

#include "engine/paths.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <system_error>

namespace engine {
namespace {

using nlohmann::json;

// The mutex guards every other field. Helpers that take a State expect the caller to hold the lock
// and must not lock it again, since a shared_mutex is not recursive.
struct State {
    std::shared_mutex mutex;
    json root = json::object();
    std::string path;
    bool loaded = false;
    std::map<std::string, json> overrides;
    json player = json::object();  // the player's own file in the config folder
    std::string playerPath;
};

// Function-local so that readers in other translation units' static initialisers find it built.
State& S() {
    static State s;
    return s;
}

// Environment values and overrides are JSON when they read as JSON ("42", "true", "[1,2]"),
// otherwise the plain text itself (an address, a key).
json ParseLenient(const std::string& text) {
    // The false makes a failed parse return a discarded value instead of throwing. A text setting
    // that reads as a number has to be given in JSON quotes: a bare 42 becomes an integer, which
    // AsString refuses.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return json(text);
    return value;
}

std::string FileLabel(const State& s) {
    return s.loaded ? "settings file '" + s.path + "'" : "settings (no file loaded)";
}

// Where a key's value comes from matters for the error text: a bad environment value is not
// the file's fault.
struct Found {
    json value;
    // A whole phrase such as "environment variable X for key 'y'", ready to stand at the front of
    // an error message or finding.
    std::string source;
};

// The addresses that follow one of the two base addresses unless set one by one. A studio moves
// the whole game to its servers with serverBaseUrl and gameServerBaseUrl alone.
struct DerivedAddress {
    const char* key;
    // May itself be a derived key, as gameServerUrl is for identityUrl.
    const char* base;
    // Appended as it stands after the base's final "/", so it must not begin with one.
    const char* path;
};
// Lookup follows the base of each row recursively, so the rows must never form a circle.
// CheckAgainst walks the same table, so a new row also makes its key's environment name known
// there.
constexpr DerivedAddress kDerived[] = {
    {"contentServerUrl", "serverBaseUrl", ""},
    {"termsUrl", "serverBaseUrl", "protocol/tos.txt"},
    {"privacyUrl", "serverBaseUrl", "protocol/privacy.txt"},
    {"rateUrl", "serverBaseUrl", "store/com.tavorix.hop"},
    {"storeUrl", "serverBaseUrl", "store/"},
    {"promotionUrl", "serverBaseUrl", "promotion/"},
    {"gameServerUrl", "gameServerBaseUrl", ""},
    {"ipEchoUrl", "gameServerBaseUrl", "ip"},
    {"ipGeoUrl", "gameServerBaseUrl", "geo"},
    // The sandbox sign-in has always answered at the game server's own address.
    {"identityUrl", "gameServerUrl", "identity/"},
};

const DerivedAddress* DerivedOf(const std::string& key) {
    for (const DerivedAddress& d : kDerived)
        if (key == d.key) return &d;
    return nullptr;
}

// Lookup derives addresses and LookupSet does not. The checks use LookupSet because they need to
// know whether a key was set itself.
std::optional<Found> LookupSet(const State& s, const std::string& key);

std::optional<Found> Lookup(const State& s, const std::string& key) {
    if (auto f = LookupSet(s, key)) return f;
    const DerivedAddress* d = DerivedOf(key);
    if (!d) return std::nullopt;
    auto base = Lookup(s, d->base);
    if (!base) return std::nullopt;
    if (!base->value.is_string()) return base;  // reported as the base key's wrong type
    std::string url = base->value.get<std::string>();
    // An empty base sets no address; one written without its final "/" still joins with one.
    if (!url.empty() && url.back() != '/') url += '/';
    if (!url.empty()) url += d->path;
    // The source grows with each step, so an error about identityUrl can read "key 'identityUrl'
    // from key 'gameServerUrl' from key 'gameServerBaseUrl' in ...", ending at the place to
    // correct.
    return Found{json(url), "key '" + key + "' from " + base->source};
}

// A key set by an override, the environment or the file (no derivation).
std::optional<Found> LookupSet(const State& s, const std::string& key) {
    // The first layer that has the key wins outright. Values are not merged, so an array from the
    // environment replaces the file's whole array.
    if (auto it = s.overrides.find(key); it != s.overrides.end())
        return Found{it->second, "override of key '" + key + "'"};
    std::string env = Settings::EnvName(key);
    // A variable that is present but empty still counts as set: it does not parse as JSON, so it
    // becomes an empty text and hides the values in the files.
    if (const char* v = std::getenv(env.c_str()))
        return Found{ParseLenient(v), "environment variable " + env + " for key '" + key + "'"};
    if (auto it = s.player.find(key); it != s.player.end())
        return Found{*it, "key '" + key + "' in settings file '" + s.playerPath + "'"};
    // A key written as null is found too; the typed getters then report a wrong type, not a
    // missing key.
    if (auto it = s.root.find(key); it != s.root.end())
        return Found{*it, "key '" + key + "' in " + FileLabel(s)};
    return std::nullopt;
}

[[noreturn]] void Missing(const State& s, const std::string& key) {
    throw SettingsError("missing key '" + key + "' in " + FileLabel(s));
}

[[noreturn]] void Mistyped(const Found& f, const char* wanted) {
    throw SettingsError(f.source + ": expected " + wanted + ", found " + f.value.type_name() + " " +
                        f.value.dump());
}

std::string AsString(const Found& f) {
    if (!f.value.is_string()) Mistyped(f, "a string");
    return f.value.get<std::string>();
}

int64_t AsInt(const Found& f) {
    // nlohmann stores a parsed non-negative whole number as unsigned, so a plain 42 takes this
    // branch. The limit is tested before the cast because a larger value would turn negative. The
    // signed test below must come second, as it is true for unsigned numbers as well.
    if (f.value.is_number_unsigned()) {
        uint64_t u = f.value.get<uint64_t>();
        if (u > uint64_t(INT64_MAX)) Mistyped(f, "a 64-bit integer");
        return int64_t(u);
    }
    // A number written with a fraction part, even 3.0, is a float to the parser and is refused
    // here.
    if (!f.value.is_number_integer()) Mistyped(f, "an integer");
    return f.value.get<int64_t>();
}

std::string ReadFile(const std::string& path) {
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined is reported
    // as not existing.
    if (!std::filesystem::exists(path, ec))
        throw SettingsError("settings file '" + path + "' does not exist");
    // Tested apart because on some systems a directory can be opened as a stream and would fail
    // only later, with a less helpful message.
    if (std::filesystem::is_directory(path, ec))
        throw SettingsError("settings file '" + path + "' is a directory");
    // Binary mode keeps the text byte for byte as on disk, so the offset in a parse error points
    // at the right place.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SettingsError("settings file '" + path + "' cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SettingsError("settings file '" + path + "' cannot be read");
    return text.str();
}

// nlohmann reports the byte offset of the character it stopped at; editors want line and column.
std::string ParseErrorText(const std::string& path, const std::string& text,
                           const json::parse_error& e) {
    size_t end = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string detail = e.what();
    // Keep only the reason; its own position prefix would repeat ours.
    if (auto pos = detail.find(": "); pos != std::string::npos) detail = detail.substr(pos + 2);
    std::ostringstream msg;
    msg << "settings file '" << path << "': JSON parse error at line " << line << ", column "
        << column << ": " << detail;
    return msg.str();
}

}  // namespace

namespace {
// Touches no shared state, so callers run it without the lock and readers do not wait for the
// disk. The parse_error handler must stay ahead of the general one, which is its base class and
// would otherwise take every error without line and column.
json ParseObjectFile(const std::string& path) {
    std::string text = ReadFile(path);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        throw SettingsError(ParseErrorText(path, text, e));
    } catch (const json::exception& e) {  // a number too large for any type
        throw SettingsError("settings file '" + path + "': " + e.what());
    }
    if (!root.is_object())
        throw SettingsError("settings file '" + path + "' does not hold a JSON object");
    return root;
}
}  // namespace

void Settings::Load(const std::string& path) {
    // Parsed before anything is changed: when the file is missing or damaged the exception leaves
    // the earlier settings whole.
    json root = ParseObjectFile(path);
    State& s = S();
    std::unique_lock lock(s.mutex);
    s.root = std::move(root);
    s.path = path;
    s.loaded = true;
    // The player's file belongs to the configuration it was loaded over. Overrides are left alone
    // and still win after a reload.
    s.player = json::object();
    s.playerPath.clear();
}

// Returns false when there is no such file, which is no error; a file that exists but cannot be
// parsed throws. In both cases the player's layer is left empty, never holding the values of an
// earlier file.
bool Settings::LoadPlayerFile(const std::string& path) {
    State& s = S();
    {
        // The inner block lets go of the lock before the file is read. Until the new values are
        // stored, readers see the settings without a player layer.
        std::unique_lock lock(s.mutex);
        s.player = json::object();
        s.playerPath.clear();
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    json player = ParseObjectFile(path);
    std::unique_lock lock(s.mutex);
    s.player = std::move(player);
    s.playerPath = path;
    return true;
}

std::string Settings::DefaultPath() {
    // An installed copy carries its config in <prefix>/share/tavorix/config/tavorix.json; a
    // build tree runs against the sources' config.
    if (std::string share = InstalledShareDir(); !share.empty())
        return share + "/config/tavorix.json";
    return std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json";
}

const std::string& Settings::LoadedPath() {
    State& s = S();
    std::shared_lock lock(s.mutex);
    return s.path;
}

bool Settings::IsLoaded() {
    State& s = S();
    std::shared_lock lock(s.mutex);
    return s.loaded;
}

// True for an address that can be derived from its base, and for a value of the wrong type, so a
// getter can still throw after this.
bool Settings::Has(const std::string& key) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    return Lookup(s, key).has_value();
}

std::string Settings::GetString(const std::string& key) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    // Missing reads the loaded path from the state for its message, so it has to be called while
    // the shared lock is held; unwinding releases the lock.
    if (!f) Missing(s, key);
    return AsString(*f);
}

int64_t Settings::GetInt(const std::string& key) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    if (!f) Missing(s, key);
    return AsInt(*f);
}

double Settings::GetDouble(const std::string& key) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    if (!f) Missing(s, key);
    // Whole numbers pass as well, so a setting written as 3 reads as 3.0.
    if (!f->value.is_number()) Mistyped(*f, "a number");
    const double d = f->value.get<double>();
    if (!std::isfinite(d)) Mistyped(*f, "a finite number");
    return d;
}

bool Settings::GetBool(const std::string& key) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    if (!f) Missing(s, key);
    // Nothing is converted: 0, 1 and the text "true" are refused. From the environment, true has
    // to be lower case, as "True" is not JSON and stays a text.
    if (!f->value.is_boolean()) Mistyped(*f, "true or false");
    return f->value.get<bool>();
}

std::vector<uint8_t> Settings::GetBytes(const std::string& key) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    if (!f) Missing(s, key);
    // A text gives its own bytes with no decoding, so "abcd" is four bytes. An unquoted run of
    // digits in the environment arrives as a number and is refused.
    if (f->value.is_string()) {
        const auto& text = f->value.get_ref<const std::string&>();
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    if (!f->value.is_array()) Mistyped(*f, "an array of integers 0..255 or a string");
    std::vector<uint8_t> bytes;
    bytes.reserve(f->value.size());
    for (const auto& item : f->value) {
        // The integer test comes first because reading 1.5 as an integer would cut it to 1. An
        // unsigned number beyond the signed range turns negative when read and fails the lower
        // bound.
        if (!item.is_number_integer() || item.get<int64_t>() < 0 || item.get<int64_t>() > 255)
            Mistyped(*f, "an array of integers 0..255");
        bytes.push_back(uint8_t(item.get<int64_t>()));
    }
    return bytes;
}

std::string Settings::GetString(const std::string& key, const std::string& fallback) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    // The fallback stands in only for a missing key. A value of the wrong type still throws, so a
    // mistake in a file is not hidden.
    return f ? AsString(*f) : fallback;
}

int64_t Settings::GetInt(const std::string& key, int64_t fallback) {
    State& s = S();
    std::shared_lock lock(s.mutex);
    auto f = Lookup(s, key);
    // As with the text getter, only a missing key gives the fallback.
    return f ? AsInt(*f) : fallback;
}

void Settings::Override(const std::string& key, const std::string& jsonValue) {
    // Parsed before the lock is taken. Text that is not JSON is kept as plain text, so this does
    // not fail on a bad value.
    json value = ParseLenient(jsonValue);
    State& s = S();
    std::unique_lock lock(s.mutex);
    s.overrides[key] = std::move(value);
}

void Settings::ClearOverrides() {
    State& s = S();
    std::unique_lock lock(s.mutex);
    s.overrides.clear();
}

// Reports two kinds of slip: keys of the reference file that no layer sets, and TAVORIX_ variables
// that match no known key, such as a misspelt one. `environ` is an array of "NAME=value" entries
// ended by a null; a null array counts as empty.
std::vector<std::string> Settings::CheckAgainst(const std::string& referencePath, char** environ) {
    std::vector<std::string> findings;
    json reference = json::object();
    try {
        reference = json::parse(ReadFile(referencePath));
        if (!reference.is_object()) throw SettingsError("not a JSON object");
    } catch (const std::exception& e) {
        findings.push_back("cannot check the settings against '" + referencePath +
                           "': " + e.what());
        // A reference that parsed but was no object has already been stored, so it is reset. The
        // function goes on with an empty one so that the environment is still checked against the
        // keys of the loaded file.
        reference = json::object();
    }
    State& s = S();
    std::shared_lock lock(s.mutex);
    std::map<std::string, std::string> keyOfEnv;
    // Both files add their names: a key found only in the loaded file may also be set by a
    // variable.
    for (const json* file : {&reference, &s.root}) {
        for (auto it = file->begin(); it != file->end(); ++it) {
            if (it.key().empty() || it.key()[0] == '_') continue;  // "_comment" and friends
            keyOfEnv[EnvName(it.key())] = it.key();
        }
    }
    // An address that follows a base address may still be set by itself.
    for (const DerivedAddress& d : kDerived) keyOfEnv[EnvName(d.key)] = d.key;
    for (auto it = reference.begin(); it != reference.end(); ++it) {
        const std::string& key = it.key();
        if (key.empty() || key[0] == '_' || LookupSet(s, key)) continue;
        // A base address is not missed by a file that sets every address it would give.
        bool everyAddressSet = false;
        // The outer loop only finds out whether the key is a base at all; otherwise the flag stays
        // false. The inner loop then looks at every row of that base, so one pass is enough. A
        // missing gameServerBaseUrl goes unreported when gameServerUrl, ipEchoUrl and ipGeoUrl are
        // all set; identityUrl does not count, as its base is gameServerUrl.
        for (const DerivedAddress& d : kDerived) {
            if (key != d.base) continue;
            everyAddressSet = true;
            for (const DerivedAddress& e : kDerived)
                if (key == e.base && !LookupSet(s, e.key)) everyAddressSet = false;
            break;
        }
        if (everyAddressSet) continue;
        // The shipped value is not shown: some keys are secrets.
        findings.push_back(FileLabel(s) + " lacks the key '" + key + "' that the game reads; set " +
                           "it there or in " + EnvName(key));
    }
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // Cut at the first "=", since a value may hold more of them.
        const std::string name = entry.substr(0, entry.find('='));
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        if (name.rfind("TAVORIX_", 0) != 0 || keyOfEnv.count(name)) continue;
        // Read by the game but not settings: the network override of the reachability check.
        if (name == "TAVORIX_NETWORK") continue;
        findings.push_back("environment variable " + name + " names no setting; it is ignored");
    }
    return findings;
}

namespace {

std::string Shown(const json& v, bool secret) {
    if (secret) return "(a secret value)";
    // The replace handler puts a substitute for bytes that are not valid UTF-8, where the default
    // would throw in the middle of a check. The cut at 80 bytes keeps a long list from filling the
    // report.
    std::string t = v.dump(-1, ' ', false, json::error_handler_t::replace);
    return t.size() > 80 ? t.substr(0, 80) + "..." : t;
}

std::string NumberText(double d) {
    std::ostringstream s;
    // Fifteen digits show 0.1 as 0.1, where seventeen would give 0.10000000000000001, and keep
    // 1234567 whole, where the default six would round it.
    s << std::setprecision(15) << d;
    return s.str();
}

// An absolute http or https address with a host and nothing a URL cannot hold.
bool IsHttpUrl(const std::string& u) {
    size_t rest = 0;
    if (u.rfind("http://", 0) == 0)
        rest = 7;
    else if (u.rfind("https://", 0) == 0)
        rest = 8;
    else
        return false;
    const std::string host = u.substr(rest, u.find_first_of("/?#", rest) - rest);
    if (host.empty() || host.front() == ':') return false;
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and be
    // taken for control characters.
    for (unsigned char c : u)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return false;
    // A host of letters, digits, dots and dashes, or a bracketed address; then an optional port.
    if (host.front() == '[') {
        // Bracketed addresses are full of colons, so they are handled before the search for a
        // port's colon: "[::1]:80" has the port text ":80" after the bracket.
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        const std::string port = host.substr(close + 1);
        return port.empty() || (port[0] == ':' && port.size() > 1 &&
                                port.find_first_not_of("0123456789", 1) == std::string::npos);
    }
    const size_t colon = host.find(':');
    const std::string name = host.substr(0, colon);
    // An "@" is not among the allowed characters, so an address with a user name before the host
    // is refused.
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789.-_") != std::string::npos)
        return false;
    if (colon == std::string::npos) return true;
    const std::string port = host.substr(colon + 1);
    // The order counts: at most five digits reach stoi, which therefore cannot overflow. 99999
    // converts and then fails the limit.
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) <= 65535;
}

// What is wrong with one value against its rule, or "" when it keeps to it.
std::string RangeProblem(const json& v, const json& rule) {
    // The text returned is the tail of a sentence; CheckRanges puts the source and the value in
    // front of it. Every branch returns "" for a value that keeps to its rule.
    const std::string type = rule.value("type", "");
    // A rule without bounds gets limits so wide that they hardly restrict, though they do appear
    // in the message.
    const double min = rule.value("min", -1e300), max = rule.value("max", 1e300);
    const std::string range = "from " + NumberText(min) + " to " + NumberText(max);
    if (type == "url") {
        const bool empty = rule.value("empty", false);
        const std::string allowed =
            std::string("an http:// or https:// address with a host") + (empty ? ", or \"\"" : "");
        if (!v.is_string()) return "is not a text; allowed: " + allowed;
        const std::string u = v.get<std::string>();
        if ((u.empty() && empty) || IsHttpUrl(u)) return "";
        return "is not " + allowed;
    }
    if (type == "text") {
        const size_t lo = rule.value("minLength", size_t(0)),
                     hi = rule.value("maxLength", size_t(SIZE_MAX));
        if (!v.is_string()) return "is not a text";
        // Counts bytes, so a letter outside ASCII counts more than once in UTF-8.
        const size_t n = v.get<std::string>().size();
        if (n >= lo && n <= hi) return "";
        return "is " + std::to_string(n) + " bytes long; allowed: " +
               (lo == hi ? "exactly " + std::to_string(lo)
                         : "from " + std::to_string(lo) + " to " + std::to_string(hi)) +
               " bytes";
    }
    if (type == "integer") {
        // 5.0 counts as whole and 5.5 does not.
        const bool whole = v.is_number_integer() ||
                           (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>());
        if (!whole) return "is not a whole number; allowed: whole numbers " + range;
        const double d = v.get<double>();
        if (d >= min && d <= max) return "";
        return "is out of range; allowed: whole numbers " + range;
    }
    if (type == "number") {
        if (!v.is_number()) return "is not a number; allowed: numbers " + range;
        const double d = v.get<double>();
        if (d >= min && d <= max) return "";
        return "is out of range; allowed: numbers " + range;
    }
    if (type == "numbers") {
        const size_t count = rule.value("count", size_t(1));
        const std::string allowed =
            std::to_string(count) + " comma-separated numbers, each " + range;
        if (!v.is_string()) return "is not a text; allowed: " + allowed;
        std::vector<std::string> parts;
        std::stringstream in(v.get<std::string>());
        // Splitting drops nothing between commas, so "1,,2" makes three parts, the middle one
        // empty and refused below. A comma at the very end adds no part: "1,2," counts as two.
        for (std::string p; std::getline(in, p, ',');) parts.push_back(p);
        if (parts.size() != count) return "is not " + allowed;
        for (const std::string& p : parts) {
            char* end = nullptr;
            const double d = std::strtod(p.c_str(), &end);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            // The number must reach to the end of its part, so "3x" fails. The range is written as
            // a negated "inside" test because strtod accepts "nan", for which every comparison is
            // false.
            if (p.empty() || !end || *end != '\0' || !(d >= min && d <= max))
                return "is not " + allowed;
        }
        return "";
    }
    if (type == "bytes") {
        const size_t length = rule.value("length", size_t(0));
        const std::string allowed = "a list of " + std::to_string(length) + " numbers 0 to 255";
        if (!v.is_array() || v.size() != length) return "is not " + allowed;
        for (const json& b : v)
            if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255)
                return "is not " + allowed;
        return "";
    }
    // A misspelt type in the ranges file shows up as a finding for its key instead of passing
    // unnoticed.
    return "has a rule of unknown type \"" + type + "\"";
}

}  // namespace

std::string Settings::DefaultRangesPath() {
    const std::string config = DefaultPath();
    // Keeps the folder with its final slash and swaps the file name, so the ranges file is sought
    // beside the default settings file.
    return config.substr(0, config.rfind('/') + 1) + "settings-ranges.json";
}

std::vector<std::string> Settings::CheckRanges(const std::string& rangesPath) {
    std::vector<std::string> findings;
    json rules;
    try {
        rules = json::parse(ReadFile(rangesPath));
        if (!rules.is_object()) throw SettingsError("not a JSON object");
    } catch (const std::exception& e) {
        // Without rules there is nothing to compare, so this single finding is returned.
        findings.push_back("cannot check the settings' ranges against '" + rangesPath +
                           "': " + e.what());
        return findings;
    }
    State& s = S();
    std::shared_lock lock(s.mutex);
    // The rules drive the check: a setting without a rule is not looked at.
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        const std::string& key = it.key();
        if (key.empty() || key[0] == '_' || !it->is_object()) continue;
        // A key set itself; one that follows a base address is as good as its base, which is
        // checked on its own.
        const auto found = LookupSet(s, key);
        // A key that is set nowhere is not a range problem; CheckAgainst reports missing ones.
        if (!found) continue;
        // A finding reads, for example, "key 'port' in settings file 'f': 70000 is out of range;
        // allowed: whole numbers from 1 to 65535".
        const std::string problem = RangeProblem(found->value, *it);
        if (!problem.empty())
            findings.push_back(found->source + ": " +
                               Shown(found->value, it->value("secret", false)) + " " + problem);
    }
    return findings;
}

// The mapping goes one way, and different keys can share a name: "aB" and "a.b" both give
// TAVORIX_A_B, so new keys must differ in more than case and separators.
std::string Settings::EnvName(const std::string& key) {
    // camelCase words become UPPER_SNAKE words; a run of capitals is one word ("rawURLPath" ->
    // RAW_URL_PATH); anything that is not a letter or digit separates words.
    std::string out = "TAVORIX_";
    auto isUpper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    auto isLower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        // Bytes outside ASCII always separate, whatever the locale says about letters.
        if (!isAlnum(c) || (c & 0x80)) {
            // Several separators in a row give one underscore, and the prefix's own underscore
            // absorbs any at the front. The prefix also means out is never empty when back() is
            // read.
            if (out.back() != '_') out += '_';
            continue;
        }
        if (isUpper(c) && i > 0 && out.back() != '_') {
            char prev = key[i - 1];
            bool nextLower = i + 1 < key.size() && isLower(key[i + 1]);
            // A capital starts a word after a small letter or a digit ("level2Boss" gives
            // LEVEL2_BOSS), or after a capital when a small letter follows. In "rawURLPath" the R
            // stays with the U because L follows it, while the P begins a word because "a"
            // follows.
            if (isLower(prev) || std::isdigit(static_cast<unsigned char>(prev)) ||
                (isUpper(prev) && nextLower))
                out += '_';
        }
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace engine
