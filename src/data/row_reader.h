#pragma once
// Reading the rows of the content files. A row is a JSON array read by position, and every
// element is read through its text form (a string as it stands, a number as its decimal text),
// so a number may be written as a JSON number or as a string.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavorix {

// A row that is not an array, a required position that is missing, or text that is not a
// number where a number is read. what() names the position and field.
class RowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RowReader {
public:
    // `kind` names the row in messages ("song row").
    RowReader(const nlohmann::json& row, const char* kind);

    size_t Size() const { return row_.size(); }
    bool Has(size_t pos) const { return pos < row_.size(); }

    // The longest text a position may hold (names, addresses): a row is refused past it.
    static constexpr size_t kMaxTextBytes = 4096;

    // Required positions: RowError when absent.
    std::string Text(size_t pos, const char* field) const;
    int32_t Int(size_t pos, const char* field) const;
    float Float(size_t pos, const char* field) const;
    // Empty text reads as the fallback.
    int32_t IntOr(size_t pos, const char* field, int32_t emptyValue) const;
    float FloatOr(size_t pos, const char* field, float emptyValue) const;

private:
    const nlohmann::json& At(size_t pos, const char* field) const;
    [[noreturn]] void Fail(size_t pos, const char* field, const std::string& why) const;
    const nlohmann::json& row_;
    const char* kind_;
};

// The text form of one element: strings unchanged, numbers as decimal text (integral floats
// without a fraction), booleans "true"/"false", null as empty text. Arrays and objects have no
// text form and throw RowError.
std::string ElementText(const nlohmann::json& element);

// Strict number parsing of a text form: optional surrounding white space and sign; integers
// must fit 32 bits; decimals use a point and must be finite. Return false when the text is not
// such a number.
bool ParseInt32(const std::string& text, int32_t& out);
bool ParseFloat(const std::string& text, float& out);

// The text split at every separator (an empty text gives one empty piece).
std::vector<std::string> SplitText(const std::string& text, char separator);

}  // namespace tavorix
