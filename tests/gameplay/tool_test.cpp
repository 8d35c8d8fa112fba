// tavorix-tool notes, layout and simulate, run as their users run them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "gameplay/level_filter.h"
#include "gameplay/run_support.h"

namespace tavorix::testing {
namespace {

class RunToolTest : public ::testing::Test {
protected:
    // Paths are put in single quotes because a directory or level name may contain spaces. The
    // text in args is appended as it is, so callers quote their own paths, as Write and DataDir
    // do.
    CommandResult Tool(const std::string& args) {
        const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
        return RunCommand(std::string("'") + TAVORIX_TOOL_BIN + "' --config '" +
                              TAVORIX_SOURCE_DIR + "/config/tavorix.json' --resource-root '" + res +
                              "' " + args,
                          scratch.path());
    }
    // The result already carries its quotes and can be joined straight into args. The temporary
    // stream closes at the end of its statement, so the text is on disk before the tool starts.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string p = scratch.path() + "/" + name;
        std::ofstream(p) << text;
        return "'" + p + "'";
    }
    std::string DataDir(const std::string& name) {
        return "--data-dir '" + scratch.path() + "/" + name + "'";
    }
    ScratchDir scratch;
};

TEST_F(RunToolTest, NotesPrintsTheKeptNotesByFieldName) {
    const std::string file =
        Write("level.json",
              R"([[1000,"2",1,"","0.25","",""],[1100,"",2],[2000,"",3,4,"",5,1.5],[2500,"",5]])");
    const CommandResult r = Tool("notes --plain --bpm 120 " + file);
    ASSERT_EQ(r.exitCode, 0);
    // The parsed form serves the value checks. The order of the fields has to be checked on the
    // raw text, because this JSON type sorts its keys when it parses.
    const auto notes = nlohmann::json::parse(r.out);
    // Four rows go in and two notes come out, those at 1000 and 2000. The size must be asserted,
    // since reading notes[1] of a shorter constant array is undefined.
    ASSERT_EQ(notes.size(), 2u);
    // In field order; the star of the dropped note moved onto the one before it.
    EXPECT_EQ(
        r.out.rfind(
            R"([{"Time":1000,"Path":"2","Type":1,"Length":0,"Offset":"0.25","HitInterval":0,"MoveSpeed":0.0},)",
            0),
        0u)
        << r.out;
    EXPECT_EQ(notes[1]["Time"], 2000);
    EXPECT_EQ(notes[1]["Type"], 2);
    EXPECT_EQ(notes[1]["MoveSpeed"], 1.5);

    // A shipped level, encrypted: the same notes the run keeps.
    const std::string level =
        std::string(TAVORIX_TEST_BUILD_DIR) + "/resources/Level/Paper Lanterns-hard.json";
    const CommandResult shipped = Tool("notes --bpm 100 '" + level + "'");
    ASSERT_EQ(shipped.exitCode, 0);
    EXPECT_GT(nlohmann::json::parse(shipped.out).size(), 50u);

    // Exit code 2 stands for a wrong command line, 1 for input that cannot be used, such as the
    // text "x" where a time belongs.
    EXPECT_EQ(Tool("notes --plain " + file).exitCode, 2);  // --bpm is required
    EXPECT_EQ(Tool("notes --plain --bpm fast " + file).exitCode, 2);
    EXPECT_EQ(Tool("notes --plain --bpm 120 " + Write("bad.json", R"([[1000],["x"]])")).exitCode,
              1);
    EXPECT_EQ(Tool("notes --bpm 120 " + file).exitCode, 1);  // plain text is no cipher text
}

TEST_F(RunToolTest, LayoutIsTheSameForTheSameSeed) {
    // Each run has its own data directory, so nothing one run stores can influence the next and
    // only the seed decides.
    const CommandResult a = Tool("layout --level-id 1001 --seed 4 " + DataDir("a"));
    const CommandResult b = Tool("layout --level-id 1001 --seed 4 " + DataDir("b"));
    const CommandResult c = Tool("layout --level-id 1001 --seed 5 " + DataDir("c"));
    ASSERT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
    const auto tiles = nlohmann::json::parse(a.out);
    ASSERT_GT(tiles.size(), 50u);
    // Three lead-in tiles come before the note tiles, so index 3 is the tile of the first note.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tiles[size_t(i)]["name"], "startBlock");
    EXPECT_EQ(tiles[3]["name"], "Note1");
    EXPECT_TRUE(tiles[3]["colorChange"].get<bool>());
    // A colour-change tile may report a decoy count, yet it must list no decoy positions.
    for (const auto& t : tiles)
        EXPECT_EQ(t["decoyX"].size(),
                  t["colorChange"].get<bool>() ? 0u : t["decoys"].get<size_t>());
    EXPECT_EQ(Tool("layout --level-id 99999 --seed 4 " + DataDir("d")).exitCode, 1);
    EXPECT_EQ(Tool("layout --level-id 1001 " + DataDir("e")).exitCode, 2);  // --seed is required
}

TEST_F(RunToolTest, SimulatePrintsOneLineThatASeedRepeatsByteForByte) {
    const CommandResult a = Tool("simulate --level-id 1001 --bot human --seed 12 " + DataDir("a"));
    const CommandResult b = Tool("simulate --level-id 1001 --bot human --seed 12 " + DataDir("b"));
    ASSERT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, b.out);
    ASSERT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), 1);
    const auto j = nlohmann::json::parse(a.out);
    for (const char* key : {"Score", "Star", "Crown", "IsFullCombo", "ExtraCoinNum", "perfect",
                            "plain", "fevers", "endlessPasses", "ended"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["ended"], "finished");
    // An unknown bot name is a command line error, code 2, unlike the unknown level id above,
    // which gives 1.
    EXPECT_EQ(Tool("simulate --level-id 1001 --bot sloppy --seed 1 " + DataDir("c")).exitCode, 2);
}

}  // namespace
}  // namespace tavorix::testing
