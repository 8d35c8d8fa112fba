/*
 * Reads typed values out of a data row stored as a JSON array, where a field is known by its
 * position. Int and Float go through Text, which fetches the element with At, turns it into text
 * with ElementText and limits its length; ParseInt32 or ParseFloat then converts that text. A
 * number may therefore be stored as a JSON number or as a string. Bad input ends in a RowError,
 * and Fail adds the row's kind, the position and the field.
 */
#include "data/row_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavorix {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's characters and must not outlive them.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Quoted for messages; long or odd texts are cut and escaped.
std::string Quote(const std::string& text) {
    // The cut counts bytes and can split a multi-byte character; the replace handler below keeps
    // dump from throwing on the broken piece.
    std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    return nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Null becomes empty text, which IntOr and FloatOr answer with their fallback. Arrays and objects
// throw.
std::string ElementText(const nlohmann::json& e) {
    switch (e.type()) {
        case nlohmann::json::value_t::string:
            return e.get<std::string>();
        case nlohmann::json::value_t::number_integer:
            return std::to_string(e.get<int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return std::to_string(e.get<uint64_t>());
        case nlohmann::json::value_t::number_float: {
            const double d = e.get<double>();
            // 120.0 reads as "120", as a whole number's text form does.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
                // The limit of 1e15 keeps the cast exact and in range, so an Int field accepts
                // 120.0 but not 120.5.
                return std::to_string(static_cast<int64_t>(d));
            }
            return e.dump();
        }
        case nlohmann::json::value_t::boolean:
            return e.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::null:
            return "";
        default:
            throw RowError(std::string("a JSON ") + e.type_name() + " has no text form");
    }
}

// Leaves out untouched on failure. " +42 " gives 42; "12x" fails because parsing stops early, and
// 3000000000 fits the int64_t but not the final range.
bool ParseInt32(const std::string& text, int32_t& out) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+') {
        // from_chars takes no leading plus, so it is removed here; the next test keeps "+-5" from
        // passing as -5.
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    if (s.empty()) return false;
    int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ParseFloat(const std::string& text, float& out) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    if (s.empty()) return false;
    // Only digits, one point, an exponent and signs: from_chars alone would take "inf" and "nan".
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    }
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    // Parsing as double lets 1e39 be seen as too large for a float before the cast.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(v);
    return true;
}

// Empty pieces are kept, so positions hold: "a,,b" gives three pieces and an empty text gives one
// empty piece.
std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

RowReader::RowReader(const nlohmann::json& row, const char* kind) : row_(row), kind_(kind) {
    if (!row.is_array()) {
        throw RowError(std::string(kind) + ": expected a JSON array, found a " + row.type_name());
    }
}

void RowReader::Fail(size_t pos, const char* field, const std::string& why) const {
    throw RowError(std::string(kind_) + ": position " + std::to_string(pos) + " (" + field + ") " +
                   why);
}

const nlohmann::json& RowReader::At(size_t pos, const char* field) const {
    // Indexing a const JSON array past its end is undefined, so the check must come first; Fail
    // throws and does not return.
    if (pos >= row_.size()) {
        Fail(pos, field, "is missing (the row has " + std::to_string(row_.size()) + " positions)");
    }
    return row_[pos];
}

std::string RowReader::Text(size_t pos, const char* field) const {
    std::string text;
    try {
        text = ElementText(At(pos, field));
    } catch (const RowError& e) {
        // A missing position already has At's full message and passes on unchanged; only
        // ElementText's bare message still needs the place added.
        if (pos >= row_.size()) throw;
        Fail(pos, field, e.what());
    }
    if (text.size() > kMaxTextBytes)
        Fail(pos, field,
             Quote(text) + " is " + std::to_string(text.size()) + " bytes long, more than the " +
                 std::to_string(kMaxTextBytes) + " a text of a row may have");
    return text;
}

int32_t RowReader::Int(size_t pos, const char* field) const {
    const std::string t = Text(pos, field);
    int32_t v = 0;
    if (!ParseInt32(t, v)) Fail(pos, field, Quote(t) + " is not a 32-bit integer");
    return v;
}

float RowReader::Float(size_t pos, const char* field) const {
    const std::string t = Text(pos, field);
    float v = 0;
    if (!ParseFloat(t, v)) Fail(pos, field, Quote(t) + " is not a decimal number");
    return v;
}

int32_t RowReader::IntOr(size_t pos, const char* field, int32_t emptyValue) const {
    // The fallback covers empty text and null only. A missing position still throws, and so does a
    // text of blanks, which Int refuses.
    if (Text(pos, field).empty()) return emptyValue;
    return Int(pos, field);
}

float RowReader::FloatOr(size_t pos, const char* field, float emptyValue) const {
    if (Text(pos, field).empty()) return emptyValue;
    return Float(pos, field);
}

}  // namespace tavorix
