// The save record as outside input: the full read and the game server's version-only read agree
// on what is a record, and both stop a hostile one (deep nesting, a flood of tiny values) at
// their bounds instead of building it.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/save_data.h"
#include "engine/file_utils.h"

namespace {

using tavorix::SaveData;

std::string Nested(int depth, const std::string& inner = "0") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(SaveRecordBounds, TheVersionReadAgreesWithTheFullRead) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<int64_t> version;  // nullopt: both refuse it
    };
    const Case cases[] = {
        {"plain", R"({"isUpdate":false,"version":7,"songList":[{"id":1,"star":2}]})", 7},
        {"big version", R"({"version":9223372036854775807})", INT64_MAX},
        {"version inside a song is not the record's", R"({"songList":[{"version":3}]})", {}},
        {"no version", R"({"person":{}})", {}},
        {"negative", R"({"version":-1})", {}},
        {"fraction", R"({"version":1.5})", {}},
        {"text", R"({"version":"3"})", {}},
        {"over int64", R"({"version":9223372036854775808})", {}},
        {"array at the top", R"([{"version":3}])", {}},
        {"a second version that is an object", R"({"version":7,"version":{}})", {}},
        {"a second version that is a number", R"({"version":{},"version":7})", 7},
        {"trailing text", R"({"version":3} x)", {}},
        {"cut short", R"({"version":3,"songList":[)", {}},
        {"bad UTF-8 in a name", "{\"version\":3,\"person\":{\"name\":\"\xff\"}}", {}},
        {"at the depth bound", R"({"version":2,"x":)" + Nested(SaveData::kMaxDepth - 1) + "}", 2},
        {"one past the depth bound",
         R"({"version":2,"x":)" + Nested(SaveData::kMaxDepth) + "}",
         {}},
        {"4M deep with a version", R"({"version":2,"x":)" + Nested(4'000'000) + "}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SaveData::VersionOf(c.text), c.version);
        // Streamed, the pieces may end anywhere: inside a key, a number or an escape.
        for (size_t size : {size_t(1), size_t(7), c.text.size() + 1}) {
            size_t at = 0;
            EXPECT_EQ(SaveData::VersionOf([&] {
                          const std::string_view piece =
                              std::string_view(c.text).substr(std::min(at, c.text.size()), size);
                          at += size;
                          return piece;
                      }),
                      c.version)
                << "in pieces of " << size;
        }
        if (c.version) {
            EXPECT_EQ(SaveData::Parse(c.text).version, *c.version);
        } else {
            EXPECT_THROW(SaveData::Parse(c.text), std::invalid_argument);
        }
    }
}

TEST(SaveRecordBounds, AFloodOfValuesIsRefusedAndARealSaveIsNot) {
    // Many levels, each with every field: well inside the bound.
    std::string real = R"({"version":4,"themeList":[2,3],"songList":[)";
    for (int i = 1; i <= 5000; ++i) {
        if (i > 1) real += ',';
        real += R"({"id":)" + std::to_string(i) +
                R"(,"star":3,"score":1000,"unlock":true,"fav":false})";
    }
    real += "]}";
    EXPECT_EQ(SaveData::Parse(real).songList.size(), 5000u);
    EXPECT_EQ(SaveData::VersionOf(real), 4);

    std::string flood = R"({"version":4,"themeList":[)";
    for (size_t i = 0; i <= SaveData::kMaxValues; ++i) flood += i ? ",0" : "0";
    flood += "]}";
    EXPECT_THROW(SaveData::Parse(flood), std::invalid_argument);
    EXPECT_EQ(SaveData::VersionOf(flood), std::nullopt);

    const std::string huge =
        R"({"version":1,"x":")" + std::string(SaveData::kMaxTextBytes, 'a') + "\"}";
    EXPECT_THROW(SaveData::Parse(huge), std::invalid_argument);
    EXPECT_EQ(SaveData::VersionOf(huge), std::nullopt);
}

TEST(SaveRecordBounds, TheStreamedVersionReadStopsAtTheBoundsAndAtAPieceThatCannotBeHad) {
    // Endless "[": refused within the first piece, the rest never asked for.
    const std::string open(16384, '[');
    int asked = 0;
    EXPECT_EQ(SaveData::VersionOf([&] {
                  ++asked;
                  return std::string_view(open);
              }),
              std::nullopt);
    EXPECT_EQ(asked, 1);
    // A whole record, then more text than the bound allows (spaces a parser would skip).
    const std::string record = R"({"version":3})";
    const std::string spaces(1 << 16, ' ');
    asked = 0;
    EXPECT_EQ(SaveData::VersionOf([&] {
                  return std::string_view(++asked == 1 ? record : spaces);
              }),
              std::nullopt);
    EXPECT_EQ(asked, int(SaveData::kMaxTextBytes / spaces.size()) + 1);
    // A whole record whose packing turns out to be damaged after it.
    asked = 0;
    EXPECT_EQ(SaveData::VersionOf([&]() -> std::string_view {
                  if (++asked == 1) return record;
                  throw std::runtime_error("gzip data cut short");
              }),
              std::nullopt);
    // Through the unpacking as the game server reads an upload.
    const std::string packed = VintrelTools::ZipUtils::CompressString(
        R"({"version":9,"x":")" + std::string(100000, 'a') + "\"}");
    VintrelTools::ZipUtils::Inflater in(packed, SaveData::kMaxTextBytes);
    EXPECT_EQ(SaveData::VersionOf([&] { return in.Next(); }), 9);
    VintrelTools::ZipUtils::Inflater capped(packed, 50000);
    EXPECT_EQ(SaveData::VersionOf([&] { return capped.Next(); }), std::nullopt);
}

}  // namespace
