// notes, layout and simulate: looking into the run. notes prints the notes a level keeps at a
// tempo, layout the seeded tiles of a level, simulate a whole run played by the autoplay bot.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/game_links.h"
#include "app/tool/command.h"
#include "app/tool/tool_io.h"
#include "data/aes_utils.h"
#include "data/row_reader.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "gameplay/battle_simulation.h"
#include "gameplay/block.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/level_filter.h"
#include "gameplay/run_simulation.h"
#include "music/own_library.h"
#include "player/player_local_data.h"

namespace tavorix::tool {
namespace {

// A missing option and a malformed one are treated apart: fallback stands in when the option is
// absent, while text that is not a whole number throws even for an optional one, so a typo never
// turns quietly into the default. With required set, fallback is never returned.
int32_t IntOption(const Args& args, const std::string& name, bool required, int32_t fallback) {
    std::optional<std::string> v = args.Value(name);
    if (!v) {
        if (required) throw UsageError(name + " is required");
        return fallback;
    }
    int32_t out = 0;
    if (!ParseInt32(*v, out)) throw UsageError(name + " needs a whole number, got '" + *v + "'");
    return out;
}

// The seed is read from the common options, not from args, which is why the commands below do not
// list it among their own valueOptions. There is no default on purpose of repeatability: a run
// without a seed is refused before the engine starts.
uint64_t RequiredSeed() {
    if (!CommonOptions().seed) throw UsageError("--seed N is required");
    return *CommonOptions().seed;
}

// Four decimals: the layout and the notes print the same text on every machine.
double Round4(double v) {
    // Scales, rounds half away from zero and scales back: 1.23456 becomes 12345.6, then 12346,
    // then 1.2346.
    double r = std::round(v * 10000.0) / 10000.0;
    // A tiny negative value rounds to negative zero (-0.00003 gives -0.3, then -0.0), which JSON
    // would print as "-0.0". Negative zero compares equal to 0.0, so this test replaces it with
    // the plain one.
    return r == 0.0 ? 0.0 : r;
}

const char* ColorName(ColorType c) {
    switch (c) {
        case ColorType::Blue:
            return "Blue";
        case ColorType::Red:
            return "Red";
        // Yellow has no case of its own, so a value other than Blue and Red also prints as Yellow.
        default:
            return "Yellow";
    }
}

const char* TypeName(NoteType t) {
    switch (t) {
        case NoteType::Normal:
            return "Normal";
        case NoteType::Star:
            return "Star";
        case NoteType::Slider:
            return "Slider";
        case NoteType::MoreHit:
            return "MoreHit";
        case NoteType::Coin:
            return "Coin";
        case NoteType::Boom:
            return "Boom";
    }
    // Reached by a value outside the cases above. Without a default label, compilers can warn when
    // an enumerator is added and not named here.
    return "Unknown";
}

// ---- notes -------------------------------------------------------------------------------------

int RunNotes(const Args& args) {
    // Indexing without a check relies on minOperands being 1 in the registration below.
    const std::string& path = args.operands[0];
    const std::optional<std::string> bpmText = args.Value("--bpm");
    if (!bpmText) throw UsageError("--bpm BPM is required");
    float bpm = 0.0f;
    // Written as a negated "greater than" so that NaN is refused too: each comparison with NaN is
    // false, and "bpm <= 0" would let it through.
    if (!ParseFloat(*bpmText, bpm) || !(bpm > 0.0f))
        throw UsageError("--bpm needs a tempo above 0, got '" + *bpmText + "'");

    std::string text = ReadFileOrThrow(path);
    // The decrypted text replaces the file's text, so the parsing below is the same for both kinds
    // of file. With --plain the key is not even looked up.
    if (!args.Flag("--plain")) {
        const std::string key = CipherKeyFrom(args);
        try {
            text = VintrelTools::AESUtils::AESDecrypt(text, key);
        } catch (const VintrelTools::CipherError& e) {
            throw ToolError(path + ": " + e.what());
        }
    }
    nlohmann::json rows;
    try {
        rows = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // a syntax error or a number out of range
        throw ToolError(path + ": not JSON: " + e.what());
    }
    // Must come before the loop: a JSON null has size 0 and would pass for a level without notes,
    // and an object cannot be indexed by number.
    if (!rows.is_array()) throw ToolError(path + ": expected a JSON array of level rows");

    std::vector<NoteData> notes;
    // The filter works on this vector and nothing else here fills it, so notes has to be declared
    // first and outlive the filter.
    LevelFilter filter(notes, bpm);
    for (size_t i = 0; i < rows.size(); ++i) {
        try {
            // Rows go in one at a time in file order. The first bad one ends the command with its
            // index, counted from 0, and since printing comes after the loop no partial list is
            // written.
            filter.Filter(rows[i]);
        } catch (const RowError& e) {
            throw ToolError(path + ": row " + std::to_string(i) + ": " + e.what());
        }
    }
    // The ordered kind keeps keys as inserted, where plain nlohmann::json sorts them. Starting
    // from an explicit array makes a level with no kept notes print [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const NoteData& n : notes) {
        nlohmann::ordered_json j;
        j["Time"] = n.Time;
        j["Path"] = n.Path;
        j["Type"] = int(n.Type);
        j["Length"] = n.Length;
        j["Offset"] = n.Offset;
        j["HitInterval"] = n.HitInterval;
        j["MoveSpeed"] = Round4(n.MoveSpeed);
        out.push_back(std::move(j));
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

const CommandRegistration notes({
    .name = "notes",
    .operands = "FILE",
    .summary = "print the notes a level file keeps at a tempo, as a JSON array",
    .valueOptions = {"--bpm", "--key", "--iv"},
    .flagOptions = {"--plain"},
    .minOperands = 1,
    .maxOperands = 1,
    .run = RunNotes,
    .details = "  --bpm BPM   the song's tempo (required)\n"
               "  --plain     FILE is plain JSON (default: encrypted as shipped)\n"
               "  --key KEY, --iv HEX   the cipher (default: the settings)\n"
               "Each note is an object keyed by its field names (Type as the enumeration's "
               "value, Normal 0).",
});

// ---- layout ------------------------------------------------------------------------------------

int RunLayout(const Args& args) {
    // Options are checked before the engine starts, so a usage error costs no start-up.
    const int32_t levelId = IntOption(args, "--level-id", true, 0);
    const uint64_t seed = RequiredSeed();
    const int32_t scene = IntOption(args, "--scene", false, 0);
    StartEngine({.openPrefs = true, .openLogFile = false});
    LinkGame();

    engine::World::Reset();
    // Seeding has to precede the scene load, the theme pick and the tile creation, so that what
    // they draw follows from the seed.
    engine::Random::Seed(seed);
    PlayerLocalData::InitData();
    SimulationOptions o;
    o.levelId = levelId;
    SongDataPtr song = FindSimulationSong(o);
    RegisterGameScene();
    engine::SceneManager::LoadScene(kGameSceneName);
    // The theme is drawn first, as the download step draws it before the run is set up.
    const int sceneIndex = scene > 0 ? scene : PickSceneIndex();
    GamePlayEventBus::Instance().PostNotification(MainSceneEvent::GamePlay, nullptr,
                                                  GamePlayEventPayload(song, nullptr, sceneIndex));
    GameManager* gm = GameManager::Instance();
    // Exactly three lead-in tiles are expected before the first note; the decoy lists below are
    // lined up on that number.
    if (!gm || gm->track.normalBlocks.size() != 3)
        throw ToolError("the run could not be set up for level " + std::to_string(levelId));

    // Three empty lists for the lead-in tiles, so decoys[i] belongs to normalBlocks[i] and the
    // first note's list is at index 3.
    std::vector<std::vector<float>> decoys(3);
    // Creates the tiles of all the notes at once, without a ball moving or time passing. The index
    // is advanced here after each CreateNote, and the loop ends through it.
    while (gm->track.noteTimeIndex < int(gm->track.noteList.size())) {
        const size_t before = gm->track.fakeBlockList.size();
        gm->track.CreateNote();
        ++gm->track.noteTimeIndex;
        std::vector<float> xs;
        // New decoys are appended, so those from the old size on belong to this note: 4 before and
        // 6 after means entries 4 and 5.
        for (size_t i = before; i < gm->track.fakeBlockList.size(); ++i)
            xs.push_back(gm->track.fakeBlockList[i]->transform().localPosition().x);
        // Pushed even when empty, or the lists of later tiles would shift by one.
        decoys.push_back(std::move(xs));
    }

    std::printf("[\n");
    for (size_t i = 0; i < gm->track.normalBlocks.size(); ++i) {
        const Block* b = gm->track.normalBlocks[i];
        const engine::Vec3 p = b->transform().localPosition();
        nlohmann::ordered_json j;
        j["name"] = b->gameObject()->name();
        j["x"] = Round4(p.x);
        j["depth"] = Round4(p.z);
        j["color"] = ColorName(b->BallColor);
        j["type"] = TypeName(b->Type);
        j["colorChange"] = b->IsChangeColorBlock;
        // BrokenIndex is printed as the tile stores it; it is not counted from decoyX, which was
        // gathered from fakeBlockList.
        j["decoys"] = b->BrokenIndex;
        nlohmann::ordered_json xs = nlohmann::ordered_json::array();
        // Relies on each CreateNote call having added one tile to normalBlocks.
        for (float x : decoys[i]) xs.push_back(Round4(x));
        j["decoyX"] = std::move(xs);
        j["speed"] = Round4(b->Speed);
        // The array is written by hand to give each tile its own line. The last one gets no comma:
        // with 5 tiles, i = 4 makes i + 1 equal to the size.
        std::printf("  %s%s\n", j.dump().c_str(), i + 1 < gm->track.normalBlocks.size() ? "," : "");
    }
    std::printf("]\n");
    // Comes after the printing, which still reads the tiles through pointers into the world.
    engine::World::Reset();
    return 0;
}

const CommandRegistration layout({
    .name = "layout",
    .operands = "",
    .summary = "print the seeded tile layout of a level, one JSON object per tile",
    .valueOptions = {"--level-id", "--scene"},
    .minOperands = 0,
    .maxOperands = 0,
    .run = RunLayout,
    .details =
        "  --level-id ID   the level (required)\n"
        "  --seed N        the random seed (required; a common option)\n"
        "  --scene S       the theme (default: drawn among the selected ones, as a run does)\n"
        "  --data-dir DIR  the player's data folder (selected themes and ball)\n"
        "Tiles come in the order the ball lands on them: the three lead-in tiles, then one "
        "per kept note. decoyX lists the decoys beside a tile.",
});

// ---- simulate ----------------------------------------------------------------------------------

int RunSimulate(const Args& args) {
    SimulationOptions o;
    o.levelId = IntOption(args, "--level-id", true, 0);
    o.seed = RequiredSeed();
    try {
        o.bot = BotMode::Parse(args.Value("--bot").value_or("perfect"));
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    o.revive = args.Flag("--revive");
    o.saveReplay = args.Flag("--save-replay");
    o.maxPasses = IntOption(args, "--max-passes", false, 0);
    if (o.maxPasses < 0) throw UsageError("--max-passes must not be negative");
    // Passed on as 0 when absent; unlike layout, no theme is picked here.
    o.sceneIndex = IntOption(args, "--scene", false, 0);
    StartEngine({.openPrefs = true, .openLogFile = false});
    LinkGame();
    // The player's own songs (tavorix-tool import) play by their level ids like any other.
    o.beforeRun = [] { music::OwnLibrary::RegisterSaved(engine::DataDir()); };
    if (args.Flag("--battle")) {
        const SongDataPtr song = FindSimulationSong(o);
        if (song->Difficulty != SongDifficulty::Online)
            throw UsageError("--battle needs a battle level (difficulty \"online\"); level " +
                             std::to_string(o.levelId) + " is \"" + song->Difficulty + "\"");
        try {
            // The JSON is built before printf runs, so a battle that throws prints nothing.
            std::printf("%s\n", SimulateBattle(o).ToJson().c_str());
        } catch (const std::runtime_error& e) {
            throw UsageError(e.what());
        }
        return 0;
    }
    // A run that ends early still exits with 0; how it ended is told in the JSON.
    const RunResult r = RunSimulation(o);
    std::printf("%s\n", r.ToJson().c_str());
    return 0;
}

const CommandRegistration simulate({
    .name = "simulate",
    .operands = "",
    .summary = "play a whole run headless with the autoplay bot and print its results as JSON",
    .valueOptions = {"--level-id", "--bot", "--max-passes", "--scene"},
    .flagOptions = {"--revive", "--battle", "--save-replay"},
    .minOperands = 0,
    .maxOperands = 0,
    .run = RunSimulate,
    .details = "  --level-id ID     the level (required)\n"
               "  --bot B           perfect (default), human, miss-at:K or miss-at:K,M\n"
               "  --seed N          the random seed (required; a common option)\n"
               "  --revive          accept revive offers (default: decline them)\n"
               "  --save-replay     keep the run's recording under \"Replays/\" of the data\n"
               "                    folder, as the game does\n"
               "  --max-passes N    an endless level stops once N endless passes have begun\n"
               "  --scene S         the theme (default: drawn among the selected ones)\n"
               "  --battle          a battle: three opponents dealt, the level (an \"online\"\n"
               "                    one) played with their cards, then the result screen's\n"
               "                    rules; prints each participant by rank and the reward\n"
               "  --data-dir DIR    the player's data folder\n"
               "The same seed and data prints the same line, byte for byte. \"ended\" is "
               "finished, failed, max-passes or timeout.",
});

}  // namespace
}  // namespace tavorix::tool
