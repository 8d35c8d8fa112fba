// What a Range header asks of a file of a given length: the whole file, a 416, or the pieces.
#include "app/http/byte_ranges.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tavorix::http::ByteRange;
using tavorix::http::PlanRanges;
using Kind = tavorix::http::RangePlan::Kind;

// Whatever the parser cannot read counts as no Range header at all, so a client with a bad header
// still gets the file and not an error. "9-3" ends before it starts, "bytes= , ," holds only empty
// pieces, and "0x10-" shows that offsets are plain decimal digits.
TEST(ByteRanges, HeadersThatDoNotParseOrNameAnotherUnitAskForTheWholeFile) {
    for (const char* h : {"", "items=0-1", "bytes", "bytes=5", "bytes=a-b", "bytes=9-3", "bytes=-",
                          "bytes=1-2-3", "bytes= , ,", "bytes=0x10-"}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(PlanRanges(std::string_view(h), 145).kind, Kind::Whole);
    }
    EXPECT_EQ(PlanRanges(std::nullopt, 145).kind, Kind::Whole);
}

// Offsets count from 0, so the last byte of a 145-byte file is 144 and "145-" already lies
// outside. "-0" asks for the last zero bytes, and an empty file has no byte that a range could
// name. The long run of nines does not fit in 64 bits and still counts as a start past the end,
// not as a header that fails to parse.
TEST(ByteRanges, RangesOutsideTheFileAreUnsatisfiable) {
    struct Case {
        const char* header;
        uint64_t length;
    };
    for (const Case& c :
         {Case{"bytes=146-", 145}, Case{"bytes=145-", 145}, Case{"bytes=145-200", 145},
          Case{"bytes=-0", 145}, Case{"bytes=0-", 0}, Case{"bytes=-10", 0},
          Case{"bytes=99999999999999999999999-", 145}, Case{"bytes=200-300, 400-", 145}}) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(PlanRanges(std::string_view(c.header), c.length).kind, Kind::Unsatisfiable);
    }
}

// Both ends of a ByteRange are inclusive. A suffix counts back from the length: "-4" gives 145 - 4
// = 141 up to 144, and "-200", longer than the file, starts at 0. 18446744073709551616 is one more
// than a uint64_t can hold, so an end that wrapped round would become 0; it has to be clipped to
// 144.
TEST(ByteRanges, SatisfiableRangesAreClippedToTheFile) {
    struct Case {
        const char* header;
        ByteRange expected;
    };
    for (const Case& c :
         {Case{"bytes=100-", {100, 144}}, Case{"bytes=100-99999", {100, 144}},
          Case{"bytes=0-0", {0, 0}}, Case{"bytes=-4", {141, 144}}, Case{"bytes=-200", {0, 144}},
          Case{"BYTES = 10-19", {10, 19}}, Case{"bytes=144-18446744073709551616", {144, 144}},
          // An unsatisfiable piece beside a good one is dropped.
          Case{"bytes=500-600,3-5", {3, 5}}}) {
        SCOPED_TRACE(c.header);
        const auto plan = PlanRanges(std::string_view(c.header), 145);
        // The plan must be known to hold a piece before ranges[0] is read below.
        ASSERT_EQ(plan.kind, Kind::Partial);
        ASSERT_EQ(plan.ranges.size(), 1u);
        EXPECT_EQ(plan.ranges[0], c.expected);
    }
}

TEST(ByteRanges, PiecesAreSortedAndOverlappingOrNearOnesMerged) {
    auto plan = PlanRanges(std::string_view("bytes=5000-5009, 0-9, 5-20, 9000-"), 10000);
    ASSERT_EQ(plan.kind, Kind::Partial);
    EXPECT_EQ(plan.ranges, (std::vector<ByteRange>{{0, 20}, {5000, 5009}, {9000, 9999}}));
    // A gap smaller than a part header costs less sent as it is.
    plan = PlanRanges(std::string_view("bytes=0-9,50-59"), 10000);
    EXPECT_EQ(plan.ranges, (std::vector<ByteRange>{{0, 59}}));
    // Near pieces at the far end of a file of almost 2^64 bytes merge too (the sum of the
    // last byte and the gap once wrapped there).
    const uint64_t huge = UINT64_MAX;
    plan =
        PlanRanges(std::string_view("bytes=-10,18446744073709551570-18446744073709551575"), huge);
    ASSERT_EQ(plan.kind, Kind::Partial);
    EXPECT_EQ(plan.ranges, (std::vector<ByteRange>{{huge - 45, huge - 1}}));
}

TEST(ByteRanges, ManyPiecesNeverAddUpToMoreThanTheFile) {
    // Hundreds of overlapping pieces once made a response a thousand times the file.
    std::string overlapping = "bytes=";
    for (int i = 0; i < 90; ++i) overlapping += (i ? "," : "") + std::string("0-");
    auto plan = PlanRanges(std::string_view(overlapping), 1'700'000);
    ASSERT_EQ(plan.kind, Kind::Partial);
    EXPECT_EQ(plan.ranges, (std::vector<ByteRange>{{0, 1'699'999}}));

    std::string spread = "bytes=";
    // Ten bytes out of every thousand: the gaps of 990 bytes are closed as well, so one range runs
    // from 0 to 59 * 1000 + 9 = 59009. The gaps of almost 4000 bytes or more in the test above
    // stay open.
    for (int i = 0; i < 60; ++i)
        spread += (i ? "," : "") + std::to_string(i * 1000) + "-" + std::to_string(i * 1000 + 9);
    plan = PlanRanges(std::string_view(spread), 1'700'000);
    ASSERT_EQ(plan.kind, Kind::Partial);
    EXPECT_EQ(plan.ranges, (std::vector<ByteRange>{{0, 59'009}}));

    // Past the limit on pieces the header is not worth reading.
    std::string flood = "bytes=";
    // Each of these pieces could be satisfied, so only their number can lead to Whole. The 90
    // pieces above are still accepted.
    for (int i = 0; i < 800; ++i) flood += (i ? "," : "") + std::to_string(i) + "-";
    EXPECT_EQ(PlanRanges(std::string_view(flood), 1'700'000).kind, Kind::Whole);
}

TEST(ByteRanges, ContentRangeTexts) {
    EXPECT_EQ(tavorix::http::ContentRange({100, 144}, 145), "bytes 100-144/145");
    EXPECT_EQ(tavorix::http::UnsatisfiedRange(145), "bytes */145");
}

}  // namespace
