/*
 * Tests the command-line reader by running word lists through a loop like a program's own and
 * comparing what it saw. Walk calls Next to step to a word, offers it to TakeCommonOption first,
 * then asks for the values the option needs. Mistakes surface as UsageError from whichever call
 * meets them.
 */
#include "engine/startup.h"

#include <gtest/gtest.h>

using engine::CommandLine;
using engine::UsageError;

namespace {
// The words of a command line, one per element, as a program's loop would see them:
// "--opt=value" for options with a value, "--flag" for flags, "operand" for the rest.
std::vector<std::string> Walk(std::vector<std::string> words, engine::CommonOptions* common) {
    CommandLine cl(std::move(words));
    std::vector<std::string> seen;
    while (cl.Next()) {
        // This must precede the branches below, or shared options such as --seed would reach
        // Unknown and be refused.
        if (common && engine::TakeCommonOption(cl, *common)) continue;
        if (cl.Is("--frames") || cl.Is("--song"))
            seen.push_back(cl.Name() + "=" + cl.Value());
        else if (cl.Is("--headless"))
            seen.push_back(cl.Flag() ? cl.Name() : "");
        else if (cl.Is("--status")) {
            // The order matters: Integer takes the first value and checks its range, then
            // SecondValue takes the word after it.
            const long long code = cl.Integer(100, 599);
            seen.push_back(cl.Name() + "=" + std::to_string(code) + "," + cl.SecondValue());
        }
        else if (cl.IsOption())
            cl.Unknown();
        else
            seen.push_back(cl.Word());
    }
    return seen;
}
}  // namespace

TEST(CommandLine, ValuesComeEitherWayAndCommonOptionsAreTakenWhereverTheyStand) {
    engine::CommonOptions o;
    // Only the first equals sign separates name and value, so "--song=a=b" gives "a=b". The "--"
    // itself is not passed on as an operand.
    const auto seen = Walk({"--headless", "--config", "c.json", "--seed=42", "play", "--data-dir",
                            "/tmp/d", "--frames", "10", "--song=a=b", "--status", "404", "/x",
                            "--", "--frames", "-"},
                           &o);
    EXPECT_EQ(o.configPath, "c.json");
    EXPECT_EQ(o.dataDir, "/tmp/d");
    ASSERT_TRUE(o.seed.has_value());
    EXPECT_EQ(*o.seed, 42u);
    // After "--" everything is an operand, and so is a lone "-".
    EXPECT_EQ(seen, (std::vector<std::string>{"--headless", "play", "--frames=10", "--song=a=b",
                                              "--status=404,/x", "--frames", "-"}));
}

TEST(CommandLine, MistakesAreUsageErrorsNamingTheOption) {
    // 99 is just below the accepted 100, and "404" alone lacks the second value. For "--bogus=1"
    // the quoted name must come without its value.
    const struct {
        std::vector<std::string> words;
        const char* named;
    } cases[] = {
        {{"--seed", "-1"}, "--seed"},
        {{"--seed=12x"}, "--seed"},
        {{"--data-dir"}, "--data-dir"},
        {{"--data-dir="}, "--data-dir"},
        {{"--frames"}, "--frames"},
        {{"--headless=yes"}, "--headless"},
        {{"--status", "99", "/x"}, "--status"},
        {{"--status", "404"}, "--status"},
        {{"--bogus", "1"}, "'--bogus'"},
        {{"play", "--bogus=1"}, "'--bogus'"},
    };
    for (const auto& c : cases) {
        engine::CommonOptions o;
        try {
            Walk(c.words, &o);
            ADD_FAILURE() << c.words[0] << " was taken";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(CommandLine, NumbersAreCheckedWholeAndInRange) {
    // The two helpers cover both spellings: a separate word here, an equals sign in the other.
    auto integer = [](const std::string& v) {
        CommandLine cl({"--n", v});
        cl.Next();
        return cl.Integer(0, 100);
    };
    auto real = [](const std::string& v) {
        CommandLine cl({"--n=" + v});
        cl.Next();
        return cl.Real(0.0, 10.0);
    };
    EXPECT_EQ(integer("100"), 100);
    EXPECT_DOUBLE_EQ(real("2.5"), 2.5);
    // The upper limit 100 is accepted and 101 refused. Trailing text, a leading space and
    // hexadecimal are errors, not partly read numbers.
    for (const char* bad : {"", "101", "-1", "1x", " 1", "0x10"})
        EXPECT_THROW(integer(bad), UsageError) << bad;
    // NaN compares false with both limits, so a check that merely looks for values below or above
    // them would let it through.
    for (const char* bad : {"", "nan", "inf", "11", "-0.5", "1,5"})
        EXPECT_THROW(real(bad), UsageError) << bad;
}
