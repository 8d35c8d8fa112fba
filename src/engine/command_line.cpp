/*
 * Turns a list of words into options, values and operands for a caller's loop. Next() moves the
 * cursor and sets the name and inline value that the other calls read, so it must come first and a
 * value is read at most once per option. Value readers may move the cursor on to the word they
 * take, and the following Next() starts after it.
 */
#include "engine/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/startup.h"

namespace engine {

CommandLine::CommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
}

CommandLine::CommandLine(std::vector<std::string> words) : words_(std::move(words)) {}

bool CommandLine::Next() {
    if (started_) ++pos_;
    started_ = true;
    inlineValue_.reset();
    isOption_ = false;
    if (pos_ >= words_.size()) return false;
    const std::string& w = words_[pos_];
    if (!operandsOnly_ && w == "--") {
        operandsOnly_ = true;
        // Recurses once at most: with operandsOnly_ set, a second "--" comes back as an operand.
        return Next();
    }
    // A lone "-" is an operand (standard input, by custom).
    isOption_ = !operandsOnly_ && w.size() > 1 && w[0] == '-';
    name_ = w;
    if (isOption_ && w.rfind("--", 0) == 0) {
        const auto eq = w.find('=');
        if (eq != std::string::npos) {
            name_ = w.substr(0, eq);
            inlineValue_ = w.substr(eq + 1);
        }
    }
    return true;
}

bool CommandLine::IsOption() const {
    return started_ && pos_ < words_.size() && isOption_;
}

// An inline value leaves the cursor where it is, while a separate word is taken whatever it looks
// like, so "--seed --config" gives "--config" as the value.
std::string CommandLine::Value() {
    if (inlineValue_) return *inlineValue_;
    if (pos_ + 1 >= words_.size()) throw UsageError(name_ + " needs a value");
    return words_[++pos_];
}

std::string CommandLine::NonEmptyValue() {
    std::string v = Value();
    if (v.empty()) throw UsageError(name_ + " needs a value");
    return v;
}

std::string CommandLine::SecondValue() {
    if (pos_ + 1 >= words_.size()) throw UsageError(name_ + " needs two values");
    return words_[++pos_];
}

bool CommandLine::Flag() {
    if (inlineValue_) throw UsageError(name_ + " takes no value");
    return true;
}

long long CommandLine::Integer(long long min, long long max) {
    const std::string v = Value();
    long long n = 0;
    // from_chars stops at the first character it can't use, so "12x" leaves end short of the
    // text's end and is refused; a number too large for long long sets ec.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < min || n > max)
        throw UsageError(name_ + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", got '" + v + "'");
    return n;
}

double CommandLine::Real(double min, double max) {
    const std::string v = Value();
    char* end = nullptr;
    const double x = v.empty() ? NAN : std::strtod(v.c_str(), &end);
    // The empty test must come first, since end is still null then. isfinite refuses "nan", which
    // would pass both range comparisons.
    if (v.empty() || *end != '\0' || !std::isfinite(x) || x < min || x > max) {
        // Written the way the numbers were given to us: 0 and 1e+06 read oddly as 0.000000.
        auto text = [](double d) {
            std::string s = std::to_string(d);
            // Stops once the point is gone, so 0.250000 becomes 0.25 and 100.000000 becomes 100,
            // not 1.
            while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.'))
                s.pop_back();
            return s;
        };
        throw UsageError(name_ + " needs a number from " + text(min) + " to " + text(max) +
                         ", got '" + v + "'");
    }
    return x;
}

void CommandLine::Unknown() const {
    throw UsageError("unknown option '" + name_ + "'");
}

std::vector<std::string> CommandLine::Rest() const {
    const size_t from = started_ ? pos_ + 1 : 0;
    if (from >= words_.size()) return {};
    return {words_.begin() + long(from), words_.end()};
}

bool TakeCommonOption(CommandLine& cl, CommonOptions& o) {
    if (cl.Is("--config")) {
        o.configPath = cl.NonEmptyValue();
    } else if (cl.Is("--data-dir")) {
        o.dataDir = cl.NonEmptyValue();
    } else if (cl.Is("--resource-root")) {
        o.resourceRoot = cl.NonEmptyValue();
    } else if (cl.Is("--seed")) {
        const std::string v = cl.Value();
        // Read as uint64_t, not through Integer(), so seeds above the long long maximum fit; a
        // minus sign fails to parse.
        uint64_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size())
            throw UsageError("--seed needs a non-negative integer, got '" + v + "'");
        o.seed = n;
    } else {
        return false;
    }
    return true;
}

}  // namespace engine
