#pragma once
// The one command-line reader every executable uses (the game, the tool, both servers). It walks
// the words one at a time and leaves the meaning to the caller, so each program keeps its own
// table of options in its own loop:
//
//   engine::CommandLine cl(argc, argv);
//   while (cl.Next()) {
//       if (engine::TakeCommonOption(cl, common)) continue;       // --config, --data-dir, ...
//       if (cl.Is("--headless")) headless = cl.Flag();
//       else if (cl.Is("--frames")) frames = cl.Integer(0, 1000000000);
//       else if (cl.IsOption()) cl.Unknown();                   // names the option
//       else operands.push_back(cl.Word());
//   }
//
// An option's value is written "--opt value" or "--opt=value"; a flag written with "=value" and
// an option without its value are usage errors. "--" ends the options: every word after it is an
// operand. Every mistake throws UsageError naming the option; programs answer it with one line on
// standard error and exit status 2 (1 is left for failures of the work itself).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class CommandLine {
public:
    // argv[0] is the program and is skipped.
    CommandLine(int argc, char** argv);
    explicit CommandLine(std::vector<std::string> words);

    // Moves to the next word; false when none is left.
    bool Next();
    // The word at the cursor is an option ("--name", "--name=value", "-h") and not an operand.
    bool IsOption() const;
    bool Is(std::string_view name) const { return IsOption() && name_ == name; }
    // The option's name without "=value"; for an operand, the operand itself.
    const std::string& Name() const { return name_; }
    // The word at the cursor as it was written.
    const std::string& Word() const { return words_[pos_]; }

    // The option's value: the text after "=", else the next word (which is then used up).
    std::string Value();
    // A value that must not be empty.
    std::string NonEmptyValue();
    // A second value of an option that takes two ("--status CODE PREFIX"): always the next word.
    std::string SecondValue();
    // An option that takes no value; returns true for "flag = cl.Flag()".
    bool Flag();
    // Whole numbers and reals from min to max, or a UsageError naming the option and the range.
    long long Integer(long long min, long long max);
    double Real(double min, double max);
    [[noreturn]] void Unknown() const;

    // The words after the cursor, not yet read (a command line handed on unchanged).
    std::vector<std::string> Rest() const;

private:
    std::vector<std::string> words_;
    size_t pos_ = 0;
    bool started_ = false;
    bool operandsOnly_ = false;
    bool isOption_ = false;
    std::string name_;
    std::optional<std::string> inlineValue_;
};

// The options every executable understands (see startup.h), read at the cursor: true when the
// word was one of them (and its value has been taken).
struct CommonOptions;
bool TakeCommonOption(CommandLine& cl, CommonOptions& o);

}  // namespace engine
