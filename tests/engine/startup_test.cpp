/*
 * Checks that ExtractCommonOptions moves the shared options out of an argument vector into a
 * result, and that bad ones throw UsageError.
 */
#include "engine/startup.h"

#include <gtest/gtest.h>

using engine::ExtractCommonOptions;

TEST(Startup, CommonOptionsAreTakenOutAndTheRestKept) {
    std::vector<std::string> args{"--headless", "--config", "c.json", "--seed=42",
                                  "--data-dir", "/tmp/d",  "--frames", "10"};
    // The vector is edited in place; both "--name value" and "--name=value" disappear whole.
    auto o = ExtractCommonOptions(args);
    EXPECT_EQ(o.configPath, "c.json");
    EXPECT_EQ(o.dataDir, "/tmp/d");
    ASSERT_TRUE(o.seed.has_value());
    EXPECT_EQ(*o.seed, 42u);
    EXPECT_EQ(args, (std::vector<std::string>{"--headless", "--frames", "10"}));
}

TEST(Startup, BadCommonOptionsAreUsageErrors) {
    // A negative number, trailing text after digits, and an option without its value.
    for (std::vector<std::string> args : {std::vector<std::string>{"--seed", "-1"},
                                          std::vector<std::string>{"--seed=12x"},
                                          std::vector<std::string>{"--data-dir"}}) {
        EXPECT_THROW(ExtractCommonOptions(args), engine::UsageError) << args[0];
    }
}
