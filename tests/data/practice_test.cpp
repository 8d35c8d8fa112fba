// Practice settings: which rates and loops are taken (and what the player is told otherwise),
// the rate's steps and text, and the sections marked on the loop's bar.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/practice.h"

using tavorix::PracticeSettings;

TEST(Practice, RatesAndLoopsAreCheckedAgainstTheSong) {
    struct Case {
        double rate, a, b;
        const char* problem;  // null: taken
    } cases[] = {
        {0.5, -1, -1, nullptr},
        {1.5, -1, -1, nullptr},
        {0.75, 10.0, 12.0, nullptr},  // two seconds: the shortest loop
        {0.45, -1, -1, "The rate goes from 0.5x to 1.5x."},
        {1.55, -1, -1, "The rate goes from 0.5x to 1.5x."},
        {std::nan(""), -1, -1, "The rate goes from 0.5x to 1.5x."},
        {0.73, -1, -1, "The rate goes in steps of 0.05."},
        {1.0, 20.0, 10.0, "The loop needs a start before its end."},
        {1.0, -3.0, 10.0, "The loop needs a start before its end."},
        {1.0, 5.0, std::numeric_limits<double>::infinity(),
         "The loop needs a start before its end."},
        {1.0, 10.0, 11.5, "The loop is shorter than 2 s."},
        {1.0, 100.0, 130.0, "The loop ends after the song."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.a << "-" << c.b);
        PracticeSettings p;
        p.on = true;
        p.rate = c.rate;
        p.loopStart = c.a;
        p.loopEnd = c.b;
        const auto problem = p.Problem(120.0);
        if (c.problem)
            EXPECT_EQ(problem.value_or("taken"), c.problem);
        else
            EXPECT_FALSE(problem) << *problem;
    }
    PracticeSettings off;
    off.rate = 9.0;
    EXPECT_FALSE(off.Problem(120.0)) << "a normal run has no practice to check";
    EXPECT_FALSE(off.HasLoop());
}

TEST(Practice, RatesSnapToTheirStepsAndReadAsThePlayerSeesThem) {
    EXPECT_DOUBLE_EQ(PracticeSettings::SnapRate(0.74), 0.75);
    EXPECT_DOUBLE_EQ(PracticeSettings::SnapRate(0.2), 0.5);
    EXPECT_DOUBLE_EQ(PracticeSettings::SnapRate(3.0), 1.5);
    // Twenty steps up from 0.5x land on 1.5x exactly, not a hair off.
    double r = 0.5;
    for (int i = 0; i < 20; ++i) r = PracticeSettings::SnapRate(r + PracticeSettings::kRateStep);
    EXPECT_DOUBLE_EQ(r, 1.5);
    EXPECT_EQ(PracticeSettings::RateText(0.75), "0.75x");
    EXPECT_EQ(PracticeSettings::RateText(0.5), "0.5x");
    EXPECT_EQ(PracticeSettings::RateText(1.0), "1.0x");
    EXPECT_EQ(PracticeSettings::RateText(1.05), "1.05x");
}

TEST(Practice, SectionsStartAfterRestsAndLongOnesAreMarkedByPhrase) {
    // 120 beats per minute: a beat is 0.5 s, two beats of rest 1 s, a phrase 16 s.
    std::vector<int> notes;
    for (int t = 2000; t <= 8000; t += 500) notes.push_back(t);    // 2 s to 8 s
    for (int t = 10000; t <= 50000; t += 250) notes.push_back(t);  // after 2 s of rest, 40 s
    notes.push_back(50900);  // less than two beats later: the same section
    EXPECT_EQ(PracticeSettings::Sections(notes, 120.0f),
              (std::vector<double>{2.0, 10.0, 26.0, 42.0}));
    EXPECT_TRUE(PracticeSettings::Sections({}, 120.0f).empty());
    EXPECT_TRUE(PracticeSettings::Sections(notes, 0.0f).empty());
}
