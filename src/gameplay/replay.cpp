/*
 * Records a run as its starting state plus everything fed into it frame by frame, keeps that as
 * JSON, and plays it again to see whether the same result comes out. ReplayRecorder snapshots the
 * start in Begin, gathers frame times, inputs, screen sizes, revive answers and landings, and
 * hands over a Replay in Finish. SaveReplay numbers and prunes the files; LoadReplayFile and
 * Replay::Parse read one back, refusing values outside their ranges. PlayReplay restores the
 * snapshot, drives the app loop from the recorded lists while the game records itself again, and
 * compares the two recordings. Frames count from 1 throughout, and recorder, parser and playback
 * have to agree on that.
 */
#include "gameplay/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/player_keys.h"
#include "engine/app/app.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/file_writes.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "events/event_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/level_filter.h"
#include "gameplay/run_looks.h"
#include "player/player_local_data.h"
#include "player/scratch_record.h"
#include "ui/set_panel.h"
#include "ui/ui_manager.h"

#ifndef TAVORIX_GAME_VERSION
#error "TAVORIX_GAME_VERSION is set by the build"
#endif

namespace tavorix {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Parse and PlayReplay compare this text for exact equality, so changing the build's version
// string makes replays recorded under the old one unplayable.
const char* GameVersion() {
    return TAVORIX_GAME_VERSION;
}

// ---- The file ----------------------------------------------------------------------------------

namespace {

// These words are part of the file format: Parse accepts exactly these three, so a change here
// needs the same change there.
const char* PhaseName(engine::PointerPhase p) {
    switch (p) {
        case engine::PointerPhase::Down:
            return "down";
        case engine::PointerPhase::Move:
            return "move";
        default:
            return "up";
    }
}

// Zero-padded to a fixed width because Parse insists on exactly 16 lower-case digits: 255 comes
// out as 00000000000000ff. The buffer holds those 16 characters and the terminating zero.
std::string Hex64(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

// Reading checks every value against what a run can have, and says which one is wrong.
class Reader {
public:
    // The source, a file path when called from LoadReplayFile, goes in front of each message.
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // Being noreturn, it lets the checks below go straight on to use the value, with no return
    // needed on the failing branch.
    [[noreturn]] void Fail(const std::string& what) const {
        throw ReplayError(source_ + ": " + what);
    }
    // The reference points into obj, so it lives no longer than the parsed document. On a value
    // that is not an object, find gives end(), which is reported as a missing key.
    const Json& Field(const Json& obj, const char* key) const {
        auto it = obj.find(key);
        if (it == obj.end()) Fail(std::string("\"") + key + "\" is missing");
        return *it;
    }
    // The limit counts bytes of UTF-8, not characters.
    std::string String(const Json& v, const std::string& what, size_t maxBytes = 1000) const {
        if (!v.is_string()) Fail(what + " must be text");
        const std::string s = v.get<std::string>();
        if (s.size() > maxBytes)
            Fail(what + " is longer than " + std::to_string(maxBytes) + " bytes");
        return s;
    }
    // Both bounds are allowed values. A number written with a fraction or exponent, such as 3.0,
    // is stored as floating point by the JSON library and is refused.
    int64_t Int(const Json& v, const std::string& what, int64_t lo, int64_t hi) const {
        if (!v.is_number_integer()) Fail(what + " must be a whole number");
        int64_t n = 0;
        // The library stores non-negative whole numbers as unsigned, so one above INT64_MAX has to
        // be caught before the cast: 9223372036854775808 would otherwise turn negative.
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > uint64_t(INT64_MAX)) Fail(what + " is out of range");
            n = int64_t(u);
        } else {
            n = v.get<int64_t>();
        }
        if (n < lo || n > hi)
            Fail(what + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                 ", got " + std::to_string(n));
        return n;
    }
    // Whole numbers are accepted too, so a time written as 0 reads as 0.0. The finite test is
    // needed because NaN compares false with both bounds and would slip through them.
    double Number(const Json& v, const std::string& what, double lo, double hi) const {
        if (!v.is_number()) Fail(what + " must be a number");
        const double d = v.get<double>();
        if (!std::isfinite(d) || d < lo || d > hi)
            Fail(what + " must be from " + Fmt(lo) + " to " + Fmt(hi));
        return d;
    }
    bool Bool(const Json& v, const std::string& what) const {
        if (!v.is_boolean()) Fail(what + " must be true or false");
        return v.get<bool>();
    }
    // Only the upper size is checked; callers that need an exact number of entries test that
    // themselves.
    const Json& Array(const Json& v, const std::string& what, size_t maxSize) const {
        if (!v.is_array()) Fail(what + " must be a list");
        if (v.size() > maxSize)
            Fail(what + " has more than " + std::to_string(maxSize) + " entries");
        return v;
    }
    const Json& Object(const Json& v, const std::string& what) const {
        if (!v.is_object()) Fail(what + " must be an object");
        return v;
    }

private:
    // Stream formatting keeps the bounds short in messages: 36000 rather than the 36000.000000
    // that std::to_string gives.
    static std::string Fmt(double d) {
        std::ostringstream o;
        o << d;
        return o.str();
    }
    std::string source_;
};

// The loop is written even when there is none, as an empty list, because PracticeFrom requires the
// key.
OJson PracticeJson(const PracticeSettings& p) {
    OJson o;
    o["rate"] = p.rate;
    o["loop"] = p.HasLoop() ? OJson::array({p.loopStart, p.loopEnd}) : OJson::array();
    return o;
}

// Shared by the replay's own practice block and the one inside its result; the text in what tells
// the two apart in messages.
PracticeSettings PracticeFrom(const Reader& rd, const Json& j, const std::string& what) {
    rd.Object(j, what);
    PracticeSettings p;
    // Having the block at all is what marks a practice run: ToJson leaves it out when practice is
    // off, so no on flag is stored.
    p.on = true;
    p.rate = rd.Number(rd.Field(j, "rate"), what + " \"rate\"", PracticeSettings::kMinRate,
                       PracticeSettings::kMaxRate);
    // Two entries are a loop and none means no loop; a single entry passes the size limit here and
    // is refused below.
    const Json& loop = rd.Array(rd.Field(j, "loop"), what + " \"loop\"", 2);
    if (loop.size() == 2) {
        p.loopStart = rd.Number(loop[0], what + " loop start", 0.0, 36000.0);
        p.loopEnd = rd.Number(loop[1], what + " loop end", 0.0, 36000.0);
    } else if (!loop.empty()) {
        rd.Fail(what + " \"loop\" must be [start, end] or []");
    }
    // Each value is in range by now; this checks how they go together, and a returned text becomes
    // the error.
    if (auto bad = p.Problem(0.0)) rd.Fail(what + ": " + *bad);
    return p;
}

// Goes through RunResult's own JSON so that the result has one description only. Parsing into the
// ordered type keeps its keys in the order they were written.
OJson ResultJson(const RunResult& r) {
    return OJson::parse(r.ToJson());
}

// Reads back what ResultJson embedded, so the keys here have to follow RunResult::ToJson. A field
// added there is lost on reading until it is read here as well.
RunResult ResultFrom(const Reader& rd, const Json& j) {
    rd.Object(j, "\"result\"");
    RunResult r;
    auto I = [&](const char* k, int64_t lo, int64_t hi) {
        return int(rd.Int(rd.Field(j, k), std::string("result \"") + k + "\"", lo, hi));
    };
    // Below the 32-bit limit of 2,147,483,647, so the narrowing to int in the helper above loses
    // nothing.
    constexpr int64_t big = 2'000'000'000;
    r.levelId = I("level", 0, big);
    r.song = rd.String(rd.Field(j, "song"), "result \"song\"");
    r.difficulty = rd.String(rd.Field(j, "difficulty"), "result \"difficulty\"");
    r.Score = I("Score", 0, big);
    r.Star = I("Star", 0, 1000);
    r.Crown = I("Crown", 0, 1000);
    r.IsFullCombo = rd.Bool(rd.Field(j, "IsFullCombo"), "result \"IsFullCombo\"");
    r.ExtraCoinNum = I("ExtraCoinNum", 0, big);
    r.perfect = I("perfect", 0, big);
    r.plain = I("plain", 0, big);
    r.fevers = I("fevers", 0, big);
    r.endlessPasses = I("endlessPasses", 0, big);
    r.reviveOffers = I("reviveOffers", 0, big);
    r.revives = I("revives", 0, big);
    r.landings = I("landings", 0, big);
    r.sceneIndex = I("scene", 0, big);
    r.ended = rd.String(rd.Field(j, "ended"), "result \"ended\"", 20);
    r.frames = rd.Int(rd.Field(j, "frames"), "result \"frames\"", 0, Replay::kMaxFrames);
    if (j.contains("practice")) {
        // As SimulationResult writes it: the rate, the loop when there is one, booked false.
        const Json& p = rd.Object(j["practice"], "result \"practice\"");
        // The result leaves out the loop when there is none, while PracticeFrom demands the key,
        // so the block is rebuilt in the replay's form with an empty list standing for no loop.
        Json asReplay = Json::object();
        asReplay["rate"] = rd.Field(p, "rate");
        asReplay["loop"] = p.contains("loop") ? p["loop"] : Json::array();
        r.practice = PracticeFrom(rd, asReplay, "result \"practice\"");
    }
    return r;
}

}  // namespace

// frameTimes holds runs of equal frame lengths, not single frames: {0.016, 120} followed by
// {0.033, 3} is 123 frames from two entries.
int64_t Replay::FrameCount() const {
    int64_t n = 0;
    for (const auto& [dt, count] : frameTimes) n += count;
    return n;
}

// Writes the keys in insertion order, since the ordered JSON type keeps it. The names and the
// position of each value inside the list entries are what Parse reads, so both have to change
// together.
std::string Replay::ToJson() const {
    OJson j;
    j["format"] = kFormat;
    j["formatVersion"] = kFormatVersion;
    j["gameVersion"] = gameVersion;
    j["seed"] = seed;
    j["level"] = levelId;
    j["song"] = song;
    j["difficulty"] = difficulty;
    j["scene"] = sceneIndex;
    j["ball"] = ballSkin;
    // Widening a float to double is exact and the library prints doubles so that they read back
    // unchanged, so Parse's narrowing gets the very same float. Pointer positions and axis values
    // rely on this too.
    j["sensitivity"] = double(sensitivity);
    j["firstPlay"] = firstPlay;
    j["rng"] = OJson::array({Hex64(rng[0]), Hex64(rng[1]), Hex64(rng[2]), Hex64(rng[3])});
    OJson c;
    c["deltaTime"] = clock.deltaTime;
    c["unscaledDeltaTime"] = clock.unscaledDeltaTime;
    c["time"] = clock.time;
    c["unscaledTime"] = clock.unscaledTime;
    c["timeScale"] = clock.timeScale;
    c["maximumDeltaTime"] = clock.maximumDeltaTime;
    c["frameCount"] = clock.frameCount;
    c["targetFrameRate"] = clock.targetFrameRate;
    j["clock"] = std::move(c);
    j["screen"] = OJson::array({screenWidth, screenHeight});
    OJson k;
    k["lastNotePath"] = carried.lastNotePath;
    k["currentBrokenNum"] = carried.currentBrokenNum;
    k["colorChangeNum"] = carried.colorChangeNum;
    k["currentGroupIndex"] = carried.currentGroupIndex;
    k["isIntoEnd"] = carried.isIntoEnd;
    k["isMusicReset"] = carried.isMusicReset;
    j["carried"] = std::move(k);
    j["audioOffsetMs"] = audioOffsetMs;
    j["visualOffsetMs"] = visualOffsetMs;
    // Left out for a normal run; Parse takes the missing key as practice off.
    if (practice.on) j["practice"] = PracticeJson(practice);
    OJson ft = OJson::array();
    for (const auto& [dt, count] : frameTimes) ft.push_back(OJson::array({dt, count}));
    j["frameTimes"] = std::move(ft);
    OJson sc = OJson::array();
    for (const ScreenChange& s : screens) sc.push_back(OJson::array({s.frame, s.width, s.height}));
    j["screens"] = std::move(sc);
    OJson in = OJson::array();
    for (const ReplayInput& i : inputs) {
        const engine::InputEvent& e = i.event;
        // The entries differ in length by kind, and Parse checks it: seven values for a pointer,
        // five for a key or an axis, four for a focus change. For focus, down holds whether it was
        // gained.
        switch (e.kind) {
            case engine::InputEvent::Kind::Pointer:
                in.push_back(OJson::array({i.frame, "pointer", PhaseName(e.pointer.phase),
                                           e.pointer.id, double(e.pointer.position.x),
                                           double(e.pointer.position.y), e.pointer.time}));
                break;
            case engine::InputEvent::Kind::Key:
                in.push_back(
                    OJson::array({i.frame, "key", engine::KeyName(e.key), e.down, e.time}));
                break;
            case engine::InputEvent::Kind::Axis:
                in.push_back(OJson::array(
                    {i.frame, "axis", engine::AxisName(e.axis), double(e.value), e.time}));
                break;
            case engine::InputEvent::Kind::Focus:
                in.push_back(OJson::array({i.frame, "focus", e.down, e.time}));
                break;
        }
    }
    j["inputs"] = std::move(in);
    OJson rv = OJson::array();
    for (const auto& [frame, accepted] : revives) rv.push_back(OJson::array({frame, accepted}));
    j["revives"] = std::move(rv);
    j["result"] = ResultJson(result);
    OJson ld = OJson::array();
    for (const ReplayLanding& l : landings)
        ld.push_back(OJson::array({l.frame, l.landings, l.score}));
    j["landings"] = std::move(ld);
    // One entry per line keeps a file readable and its diff small, without the size of a fully
    // indented dump.
    std::string out = "{\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        // Dumping the key as a JSON string adds its quotes and any escapes.
        out += "  " + OJson(it.key()).dump() + ": ";
        // Only lists of lists are spread over lines. Flat ones such as rng and screen stay on one
        // line, and an empty list is printed as [] by the other branch, where front() is not
        // called.
        if (it->is_array() && !it->empty() && it->front().is_array()) {
            out += "[\n";
            for (size_t k = 0; k < it->size(); ++k)
                out += "    " + (*it)[k].dump() + (k + 1 < it->size() ? ",\n" : "\n");
            out += "  ]";
        } else {
            out += it->dump();
        }
    }
    out += "\n}\n";
    return out;
}

// Throws ReplayError at the first value that does not fit. Format, format version and game version
// come first, so a file of another kind or version is refused for that reason and not for some
// field it happens to lack.
Replay Replay::Parse(const std::string& text, const std::string& source) {
    const Reader rd(source);
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::exception& e) {  // a syntax error or a number out of range
        rd.Fail(std::string("not a replay (not JSON: ") + e.what() + ")");
    }
    if (!j.is_object() || !j.contains("format") || j["format"] != kFormat)
        rd.Fail("not a replay (no \"format\": \"tavorix-replay\")");
    const int64_t fv = rd.Int(rd.Field(j, "formatVersion"), "\"formatVersion\"", 0, INT32_MAX);
    if (fv != kFormatVersion)
        rd.Fail("replay format " + std::to_string(fv) + " is not the one this game reads (" +
                std::to_string(kFormatVersion) + ")");
    Replay r;
    r.gameVersion = rd.String(rd.Field(j, "gameVersion"), "\"gameVersion\"", 100);
    if (r.gameVersion != GameVersion())
        rd.Fail("recorded by Tavorix Hop " + r.gameVersion + ", and this is " + GameVersion() +
                ": a replay plays only on the version that recorded it");
    const Json& seed = rd.Field(j, "seed");
    // The seed may use all 64 bits, so it does not go through Int, which stops at INT64_MAX. The
    // second test admits a non-negative value held as signed.
    if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<int64_t>() >= 0))
        rd.Fail("\"seed\" must be a whole number from 0");
    r.seed = seed.get<uint64_t>();
    r.levelId = int(rd.Int(rd.Field(j, "level"), "\"level\"", 1, INT32_MAX));
    r.song = rd.String(rd.Field(j, "song"), "\"song\"");
    r.difficulty = rd.String(rd.Field(j, "difficulty"), "\"difficulty\"", 100);
    r.sceneIndex = int(rd.Int(rd.Field(j, "scene"), "\"scene\"", 1, 1000));
    r.ballSkin = int(rd.Int(rd.Field(j, "ball"), "\"ball\"", 1, 100000));
    r.sensitivity = float(rd.Number(rd.Field(j, "sensitivity"), "\"sensitivity\"", -1.0, 100.0));
    r.firstPlay = rd.Bool(rd.Field(j, "firstPlay"), "\"firstPlay\"");

    const Json& rng = rd.Array(rd.Field(j, "rng"), "\"rng\"", 4);
    if (rng.size() != 4) rd.Fail("\"rng\" must hold four numbers");
    for (size_t i = 0; i < 4; ++i) {
        const std::string h = rd.String(rng[i], "\"rng\"", 16);
        // With exactly 16 hex digits the value always fits in 64 bits, so stoull below cannot
        // throw. Capitals are refused, as Hex64 writes none.
        if (h.size() != 16 || h.find_first_not_of("0123456789abcdef") != std::string::npos)
            rd.Fail("\"rng\" entries must be 16 hex digits");
        r.rng[i] = std::stoull(h, nullptr, 16);
    }
    if ((r.rng[0] | r.rng[1] | r.rng[2] | r.rng[3]) == 0)
        rd.Fail("\"rng\" is all zeros, which no generator can be in");

    const Json& c = rd.Object(rd.Field(j, "clock"), "\"clock\"");
    // A leap year in seconds, used only to give the clock and input times a generous upper bound
    // of a hundred years.
    constexpr double year = 366.0 * 86400.0;
    r.clock.deltaTime = rd.Number(rd.Field(c, "deltaTime"), "clock \"deltaTime\"", 0, 100);
    r.clock.unscaledDeltaTime =
        rd.Number(rd.Field(c, "unscaledDeltaTime"), "clock \"unscaledDeltaTime\"", 0, 10);
    r.clock.time = rd.Number(rd.Field(c, "time"), "clock \"time\"", 0, 100 * year);
    r.clock.unscaledTime =
        rd.Number(rd.Field(c, "unscaledTime"), "clock \"unscaledTime\"", 0, 100 * year);
    r.clock.timeScale = rd.Number(rd.Field(c, "timeScale"), "clock \"timeScale\"", 0, 100);
    r.clock.maximumDeltaTime =
        rd.Number(rd.Field(c, "maximumDeltaTime"), "clock \"maximumDeltaTime\"", 1e-6, 10);
    r.clock.frameCount =
        rd.Int(rd.Field(c, "frameCount"), "clock \"frameCount\"", 0, int64_t(1) << 50);
    r.clock.targetFrameRate =
        int(rd.Int(rd.Field(c, "targetFrameRate"), "clock \"targetFrameRate\"", -1, 10000));

    const Json& screen = rd.Array(rd.Field(j, "screen"), "\"screen\"", 2);
    if (screen.size() != 2) rd.Fail("\"screen\" must be [width, height]");
    r.screenWidth = int(rd.Int(screen[0], "screen width", 1, 32768));
    r.screenHeight = int(rd.Int(screen[1], "screen height", 1, 32768));

    const Json& k = rd.Object(rd.Field(j, "carried"), "\"carried\"");
    r.carried.lastNotePath =
        int(rd.Int(rd.Field(k, "lastNotePath"), "carried \"lastNotePath\"", 1, 4));
    r.carried.currentBrokenNum =
        int(rd.Int(rd.Field(k, "currentBrokenNum"), "carried \"currentBrokenNum\"", 0, 2));
    r.carried.colorChangeNum =
        int(rd.Int(rd.Field(k, "colorChangeNum"), "carried \"colorChangeNum\"", 0, 1000));
    r.carried.currentGroupIndex =
        int(rd.Int(rd.Field(k, "currentGroupIndex"), "carried \"currentGroupIndex\"", 0, 2));
    r.carried.isIntoEnd = rd.Bool(rd.Field(k, "isIntoEnd"), "carried \"isIntoEnd\"");
    r.carried.isMusicReset = rd.Bool(rd.Field(k, "isMusicReset"), "carried \"isMusicReset\"");
    // Recordings from before the offsets and practice were kept have neither: zero, normal.
    if (j.contains("audioOffsetMs"))
        r.audioOffsetMs = int(rd.Int(j["audioOffsetMs"], "\"audioOffsetMs\"", -1000, 1000));
    if (j.contains("visualOffsetMs"))
        r.visualOffsetMs = int(rd.Int(j["visualOffsetMs"], "\"visualOffsetMs\"", -1000, 1000));
    if (j.contains("practice")) r.practice = PracticeFrom(rd, j["practice"], "\"practice\"");

    // The running total is checked after each entry, and each count is itself limited, so the sum
    // is stopped long before it could overflow.
    int64_t frames = 0;
    for (const Json& e :
         rd.Array(rd.Field(j, "frameTimes"), "\"frameTimes\"", size_t(kMaxFrames))) {
        if (!e.is_array() || e.size() != 2)
            rd.Fail("\"frameTimes\" entries must be [seconds, count]");
        const double dt = rd.Number(e[0], "a frame time", 0.0, 10.0);
        const int64_t n = rd.Int(e[1], "a frame count", 1, kMaxFrames);
        frames += n;
        if (frames > kMaxFrames) rd.Fail("more than " + std::to_string(kMaxFrames) + " frames");
        r.frameTimes.emplace_back(dt, n);
    }
    // Frame numbers further down must lie between 1 and this total, so the frame times have to be
    // read before the lists that refer to them.
    if (frames == 0) rd.Fail("the replay holds no frames");

    int64_t last = 0;
    // Takes a frame number that is within the replay and not before the previous one in the same
    // list. Equal numbers pass, as several inputs can fall in one frame: 5, 5, 9 is accepted and
    // 5, 9, 8 is not. Playback walks the lists with cursors that only move forward, so an entry
    // out of order would hold up those behind it.
    auto FrameOf = [&](const Json& v, const char* what) {
        const int64_t f = rd.Int(v, std::string(what) + " frame", 1, frames);
        if (f < last) rd.Fail(std::string(what) + " frames must not go back");
        last = f;
        return f;
    };
    for (const Json& e : rd.Array(rd.Field(j, "screens"), "\"screens\"", size_t(kMaxFrames))) {
        if (!e.is_array() || e.size() != 3) rd.Fail("\"screens\" entries must be [frame, w, h]");
        Replay::ScreenChange s{FrameOf(e[0], "a screen change's"),
                               int(rd.Int(e[1], "screen width", 1, 32768)),
                               int(rd.Int(e[2], "screen height", 1, 32768))};
        r.screens.push_back(s);
    }
    // Each list has an order of its own. Without this reset, a screen change at frame 500 would
    // make an input at frame 20 look like a step back.
    last = 0;
    constexpr double kMaxPixels = 1e6;
    for (const Json& e : rd.Array(rd.Field(j, "inputs"), "\"inputs\"", kMaxInputs)) {
        // Only frame and kind are common to all inputs; the exact length is checked once the kind
        // is known.
        if (!e.is_array() || e.size() < 2) rd.Fail("\"inputs\" entries must be [frame, kind, ...]");
        ReplayInput in;
        in.frame = FrameOf(e[0], "an input's");
        const std::string kind = rd.String(e[1], "an input's kind", 20);
        engine::InputEvent& ev = in.event;
        auto Time = [&](const Json& v) { return rd.Number(v, "an input's time", 0.0, 100 * year); };
        if (kind == "pointer") {
            if (e.size() != 7)
                rd.Fail("a pointer input is [frame, \"pointer\", phase, id, x, y, time]");
            ev.kind = engine::InputEvent::Kind::Pointer;
            const std::string phase = rd.String(e[2], "a pointer phase", 10);
            if (phase == "down")
                ev.pointer.phase = engine::PointerPhase::Down;
            else if (phase == "move")
                ev.pointer.phase = engine::PointerPhase::Move;
            else if (phase == "up")
                ev.pointer.phase = engine::PointerPhase::Up;
            else
                rd.Fail("unknown pointer phase \"" + phase + "\"");
            ev.pointer.id = int(rd.Int(e[3], "a pointer id", 0, 1000));
            ev.pointer.position.x = float(rd.Number(e[4], "a pointer x", -kMaxPixels, kMaxPixels));
            ev.pointer.position.y = float(rd.Number(e[5], "a pointer y", -kMaxPixels, kMaxPixels));
            // A pointer input carries its time in two places, while the file holds it once.
            ev.pointer.time = ev.time = Time(e[6]);
        } else if (kind == "key") {
            if (e.size() != 5) rd.Fail("a key input is [frame, \"key\", name, down, time]");
            ev.kind = engine::InputEvent::Kind::Key;
            const std::string name = rd.String(e[2], "a key name", 40);
            // The name is looked up again, so the file does not depend on the numeric values of
            // the key codes.
            if (!engine::KeyFromName(name, ev.key)) rd.Fail("unknown key \"" + name + "\"");
            ev.down = rd.Bool(e[3], "a key's down");
            ev.time = Time(e[4]);
        } else if (kind == "axis") {
            if (e.size() != 5) rd.Fail("an axis input is [frame, \"axis\", name, value, time]");
            ev.kind = engine::InputEvent::Kind::Axis;
            const std::string name = rd.String(e[2], "an axis name", 40);
            if (!engine::AxisFromName(name, ev.axis)) rd.Fail("unknown axis \"" + name + "\"");
            ev.value = float(rd.Number(e[3], "an axis value", -1.0, 1.0));
            ev.time = Time(e[4]);
        } else if (kind == "focus") {
            if (e.size() != 4) rd.Fail("a focus input is [frame, \"focus\", gained, time]");
            ev.kind = engine::InputEvent::Kind::Focus;
            ev.down = rd.Bool(e[2], "a focus change");
            ev.time = Time(e[3]);
        } else {
            rd.Fail("unknown input kind \"" + kind + "\"");
        }
        r.inputs.push_back(in);
    }
    // The revive answers start a new order, independent of the inputs.
    last = 0;
    for (const Json& e : rd.Array(rd.Field(j, "revives"), "\"revives\"", 1000)) {
        if (!e.is_array() || e.size() != 2)
            rd.Fail("\"revives\" entries must be [frame, accepted]");
        const int64_t f = FrameOf(e[0], "a revive answer's");
        r.revives.emplace_back(f, rd.Bool(e[1], "a revive answer"));
    }
    r.result = ResultFrom(rd, rd.Field(j, "result"));
    // The landings likewise begin their order afresh.
    last = 0;
    for (const Json& e : rd.Array(rd.Field(j, "landings"), "\"landings\"", size_t(kMaxFrames))) {
        if (!e.is_array() || e.size() != 3)
            rd.Fail("\"landings\" entries must be [frame, n, score]");
        ReplayLanding l;
        l.frame = FrameOf(e[0], "a landing's");
        l.landings = int(rd.Int(e[1], "a landing count", 0, INT32_MAX));
        l.score = int(rd.Int(e[2], "a landing score", 0, INT32_MAX));
        r.landings.push_back(l);
    }
    return r;
}

// Kind and size are checked before the content is read, so a folder or an oversized file is
// refused without loading it. An empty file gets through to Parse, which rejects it as not being
// JSON.
Replay LoadReplayFile(const std::string& path) {
    std::error_code ec;
    // The error_code overloads report a failure instead of throwing filesystem_error, so callers
    // get a ReplayError that names the path.
    const auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) throw ReplayError(path + ": no such file");
    if (!fs::is_regular_file(st)) throw ReplayError(path + ": not a regular file");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) throw ReplayError(path + ": cannot read its size: " + ec.message());
    if (size > Replay::kMaxFileBytes)
        throw ReplayError(path + ": " + std::to_string(size) + " bytes is too large for a replay");
    // Binary mode keeps the bytes as they are, with no line-end translation on Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReplayError(path + ": cannot open it");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw ReplayError(path + ": read failed");
    return Replay::Parse(ss.str(), path);
}

// ---- Recording ---------------------------------------------------------------------------------

ReplayRecorder::~ReplayRecorder() {
    // The input observer holds a pointer to this recorder, so it has to be taken off before the
    // object goes away.
    Abandon();
}

// Takes down what the run starts from. PlayReplay puts the same values back before it posts the
// GamePlay message, so a new piece of state that influences a run needs a field in Replay, a line
// here and a line there, as well as its place in ToJson and Parse.
void ReplayRecorder::Begin(const GameManager& gm, const SongData& song, int sceneIndex,
                           uint64_t seed) {
    // Drops a recording that is still going, together with its observer, before the new one
    // begins.
    Abandon();
    r_ = Replay{};
    r_.gameVersion = GameVersion();
    r_.seed = seed;
    r_.levelId = song.LevelID;
    r_.song = song.SongName;
    r_.difficulty = song.Difficulty;
    r_.sceneIndex = sceneIndex;
    const std::vector<int> balls = PlayerLocalData::GetSelectBallThemes();
    r_.ballSkin = balls.empty() ? 1001 : balls.front();  // the ball the set-up takes
    r_.sensitivity = PlayerLocalData::Sensitivity();
    r_.firstPlay = PlayerLocalData::IsFirstPlay();
    // The generator's state and the clock are taken as they stand at this moment. Random numbers
    // drawn between here and the set-up belong to the run and are drawn again in playback.
    r_.rng = engine::Random::GetState();
    r_.clock = engine::Time::Save();
    r_.screenWidth = engine::Screen::width();
    r_.screenHeight = engine::Screen::height();
    // State that the manager brings along from before this run. Playback starts from a freshly
    // loaded scene, so it has to be written in there from these fields.
    r_.carried.lastNotePath = gm.track.lastNotePath;
    r_.carried.currentBrokenNum = gm.track.currentBrokenNum;
    r_.carried.colorChangeNum = gm.track.colorChangeNum;
    r_.carried.currentGroupIndex = gm.track.currentGroupIndex;
    r_.carried.isIntoEnd = gm.isIntoEnd;
    r_.carried.isMusicReset = gm.isMusicReset;
    r_.practice = gm.practice;
    r_.audioOffsetMs = SetPanel::OffsetMs();
    r_.visualOffsetMs = SetPanel::VisualOffsetMs();
    // Counted up before use, so the first observed frame is 1, the lowest number Parse accepts.
    frame_ = 0;
    lastLandings_ = 0;
    recording_ = true;
    // The callback captures this, so the recorder must stay where it is in memory until Abandon
    // removes the observer.
    engine::Input::SetFrameObserver(
        [this](const std::vector<engine::InputEvent>& events) { OnFrameInput(events); });
}

// Called once a frame with that frame's events. It moves the frame number on first, so everything
// recorded until the next call, by AfterFrame and RecordRevive as well, carries this frame's
// number.
void ReplayRecorder::OnFrameInput(const std::vector<engine::InputEvent>& events) {
    if (!recording_) return;
    ++frame_;
    const double dt = engine::Time::unscaledDeltaTimeAsDouble();
    // Compared exactly, without a tolerance, because playback has to hand out the very same
    // lengths. Three frames of 0.016 and one of 0.02 become {0.016, 3} and {0.02, 1}.
    if (!r_.frameTimes.empty() && r_.frameTimes.back().first == dt)
        ++r_.frameTimes.back().second;
    else
        r_.frameTimes.emplace_back(dt, 1);
    const int w = engine::Screen::width(), h = engine::Screen::height();
    // Measured against the last recorded change, or the starting size while there is none, so a
    // window that keeps its size adds nothing to the list.
    const bool same = r_.screens.empty()
                          ? (w == r_.screenWidth && h == r_.screenHeight)
                          : (w == r_.screens.back().width && h == r_.screens.back().height);
    if (!same) r_.screens.push_back(Replay::ScreenChange{frame_, w, h});
    for (const engine::InputEvent& e : events) r_.inputs.push_back(ReplayInput{frame_, e});
}

// Has to follow OnFrameInput of the same frame to get the right number. One entry is made for a
// frame in which the count changed, holding the totals: two landings in one frame give a single
// entry with the count up by two.
void ReplayRecorder::AfterFrame(const GameManager& gm) {
    if (!recording_) return;
    if (gm.judge.landings != lastLandings_) {
        lastLandings_ = gm.judge.landings;
        r_.landings.push_back(ReplayLanding{frame_, gm.judge.landings, gm.judge.Score()});
    }
}

void ReplayRecorder::RecordRevive(bool accepted) {
    if (!recording_) return;
    r_.revives.emplace_back(frame_, accepted);
}

// The manager's own reason for the end wins, and the argument fills in only when it has none. The
// frame count comes from the recorder.
RunResult ReplayRecorder::Results(const GameManager& gm, const std::string& ended) const {
    RunResult r = gm.Result();
    if (r.ended.empty()) r.ended = ended;
    r.frames = frame_;
    return r;
}

// The result is put in before the recording is moved out, and Abandon then leaves the recorder
// empty and ready for another Begin.
Replay ReplayRecorder::Finish(const GameManager& gm, const std::string& ended) {
    r_.result = Results(gm, ended);
    Replay out = std::move(r_);
    Abandon();
    return out;
}

// Can be called at any time and repeatedly. The observer is cleared only while this recorder is
// recording, so an idle one does not take away an observer set by somebody else.
void ReplayRecorder::Abandon() {
    if (recording_) engine::Input::SetFrameObserver(nullptr);
    recording_ = false;
    r_ = Replay{};
}

namespace {

// The number of one of our own files: "run-" and six to eighteen digits, ".json". Anything else
// in the folder is left alone and never counted.
std::optional<uint64_t> RunNumber(const std::string& name) {
    // Fifteen is "run-", six digits and ".json" together. Testing the length first also keeps the
    // subtraction in substr from wrapping around on a short name.
    if (name.size() < 15 || name.rfind("run-", 0) != 0 || name.substr(name.size() - 5) != ".json")
        return std::nullopt;
    // Nine characters are not digits: run-000042.json has 15, which leaves the six of 000042, read
    // as 42.
    const std::string digits = name.substr(4, name.size() - 9);
    // Eighteen decimal digits always fit in 64 bits, so stoull cannot throw on what passes here.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(digits);
}

}  // namespace

// Returns the path once the file is written, or nothing when the write did not go through now. Old
// files are pruned only after a successful write.
std::optional<std::string> SaveReplay(const Replay& replay, int keep) {
    const fs::path dir = fs::path(engine::DataDir()) / "Replays";
    std::error_code ec;
    std::vector<std::pair<uint64_t, fs::path>> runs;
    // If the folder does not exist yet, ec is set and the loop is skipped, so the numbering starts
    // at 1.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto number = RunNumber(it->path().filename().string());
        // An error code of its own, so that one entry whose type cannot be read is passed over
        // without ending the listing.
        std::error_code fe;
        if (number && it->is_regular_file(fe)) runs.emplace_back(*number, it->path());
    }
    std::sort(runs.begin(), runs.end());
    // One above the highest, so gaps are not filled: with 3 and 7 present the next is 8. New files
    // therefore always sort last.
    uint64_t next = runs.empty() ? 1 : runs.back().first + 1;
    // Replays that wait to be written (a disk that took no writes) hold their numbers.
    for (const std::string& waiting : engine::FileWrites::WaitingPaths()) {
        const fs::path w(waiting);
        // Waiting writes can belong to other parts of the game; only those meant for this folder
        // count.
        if (w.parent_path() != dir) continue;
        if (const auto number = RunNumber(w.filename().string()))
            next = std::max(next, *number + 1);
    }
    char name[40];
    // Six digits is the least width, not a limit. Run 1000000 gets seven, and by name it would
    // sort before 999999, which is why the order above goes by number.
    std::snprintf(name, sizeof name, "run-%06" PRIu64 ".json", next);
    const fs::path path = dir / name;
    // On a disk that takes no writes the replay waits in memory and the old ones stay as they
    // are; it is written when the disk takes writes again.
    const std::string why = engine::FileWrites::Write(path.string(), replay.ToJson(), true);
    if (!why.empty()) {
        engine::LogErrorF("replay not saved now: ", path.string(), ": ", why);
        return std::nullopt;
    }
    runs.emplace_back(next, path);
    // At least one is kept, so the file just written is never pruned. A negative value would also
    // become a huge count when converted to size_t.
    const size_t keepN = size_t(std::max(keep, 1));
    // Removes from the oldest end: with five files and three to keep, indexes 0 and 1 go. Adding
    // keepN to i, rather than subtracting it from the size, avoids wrapping around when there are
    // fewer files than that. A file that cannot be removed is logged, and the save still counts as
    // done.
    for (size_t i = 0; i + keepN < runs.size(); ++i) {
        fs::remove(runs[i].second, ec);
        if (ec) engine::LogErrorF("old replay ", runs[i].second.string(), ": ", ec.message());
    }
    engine::LogInfoF("replay saved: ", path.string());
    return path.string();
}

// ---- Playback ----------------------------------------------------------------------------------

std::string ReplayOutcome::ToJson() const {
    // The mismatch text is present only when there is one, and the whole outcome is a single line.
    OJson j;
    j["result"] = ResultJson(result);
    j["matches"] = matches;
    if (!matches) j["mismatch"] = mismatch;
    j["frames"] = framesPlayed;
    return j.dump();
}

namespace {

// A replay of a level this data folder cannot play would only come out as a mismatch; and a
// file of a few KB must not be able to ask for hours of frames. A run lasts as long as its song
// (once per endless pass), plus what the player spends before the first drag, on the revive
// offer and on the results: ten minutes, and one more for each revive offer. Frames come at
// most kMaxFramesPerSecond (the game asks for 120; a headless run takes 60).
void CheckLevelCanTake(const Replay& rp, const SongData& song) {
    const std::string name = GetLvFileName(song);
    std::error_code ec;
    // Either place will do: the game's resources, or a file in the song level folder. Only when
    // both lack it is the replay refused.
    if (!engine::Resources::LoadText(std::string(GameConfig::songLevelLocalPatch) + name) &&
        !fs::exists(GameConfig::songLevelPatch() + name + ".json", ec))
        throw ReplayError("the replay's level " + std::to_string(rp.levelId) + " (\"" +
                          song.SongName + "\") has no level file here");
    constexpr double kMaxFramesPerSecond = 240;
    // A practice run at 0.5x takes twice the frames of the song.
    const double rate = rp.practice.on ? rp.practice.rate : 1.0;
    // For a 120 s song with no endless pass and one revive answer this is 120 + 600 + 60 = 780 s,
    // so at most 187,200 frames; a practice rate of 0.5 doubles that. A negative song end or pass
    // count is taken as zero.
    const double seconds = (std::max(0.0, double(song.EndTime) / 1000.0) *
                                double(1 + std::max(0, rp.result.endlessPasses)) +
                            600.0 + 60.0 * double(rp.revives.size())) /
                           rate;
    const int64_t most = int64_t(std::ceil(seconds * kMaxFramesPerSecond));
    if (rp.FrameCount() > most)
        throw ReplayError("the replay holds " + std::to_string(rp.FrameCount()) +
                          " frames; a run of level " + std::to_string(rp.levelId) +
                          " takes at most " + std::to_string(most));
}

}  // namespace

// Runs the app loop to its end before returning. A replay that does not fit this game throws
// ReplayError before the loop starts, and a failing loop throws runtime_error. A run that comes
// out differently is no exception: it is reported through matches and mismatch.
ReplayOutcome PlayReplay(const Replay& rp, const ReplayPlayOptions& o) {
    // Parse makes the same check, but a Replay can also come straight from a recorder without
    // passing through it.
    if (std::string(rp.gameVersion) != GameVersion())
        throw ReplayError("the replay was recorded by Tavorix Hop " + rp.gameVersion +
                          ", and this is " + GameVersion());
    try {
        // Its invalid_argument is turned into a ReplayError, so callers see one type for a replay
        // that cannot be played.
        CheckLooks(rp.sceneIndex, rp.ballSkin);
    } catch (const std::invalid_argument& e) {
        throw ReplayError(std::string("the replay asks for ") + e.what());
    }
    engine::World::Reset();
    // The run plays on a record of its own, made from what the replay recorded: watching or
    // verifying a run books nothing into the player's progress, whatever the results screen does.
    ScratchRecord record;
    // Comes before the sensitivity, offsets, first-play flag and ball are set below, so the
    // recorded values win over any the callback puts there.
    if (o.beforeRun) o.beforeRun();
    SongDataPtr song = DataManager::Instance()->GetLevelDataByLevelID(rp.levelId);
    if (!song)
        throw ReplayError("the replay's level " + std::to_string(rp.levelId) +
                          " is not in the song list");
    // The same level number may stand for another song in this data, so the name is compared as
    // well.
    if (song->SongName != rp.song)
        throw ReplayError("the replay's level " + std::to_string(rp.levelId) + " is \"" +
                          song->SongName + "\" here, not \"" + rp.song + "\"");
    CheckLevelCanTake(rp, *song);
    PlayerLocalData::SetSensitivity(rp.sensitivity);
    // The player's offsets as they were (the preference store is in memory while a replay
    // plays): the visual one shows in the window as it did.
    engine::Prefs::SetInt(PlayerPrefsKeys::audioOffsetMs, rp.audioOffsetMs);
    engine::Prefs::SetInt(PlayerPrefsKeys::visualOffsetMs, rp.visualOffsetMs);
    PlayerLocalData::SetIsFirstPlay(rp.firstPlay);
    SelectOnlyBall(rp.ballSkin);
    std::shared_ptr<engine::AudioClip> clip = LoadSongClip(*song);
    RegisterGameScene();

    const int64_t total = rp.FrameCount();
    // The playback records itself (the run controller records every run it sets up): its
    // results and landings come out exactly as the recording's did, and a replay of a replay
    // is the same file.
    Replay again;
    // Set by the callback given to the run in onStart, when the playback's own recording is handed
    // over.
    bool recorded = false;
    int64_t done = 0;      // frames played
    // These cursors are shared by the callbacks below and only move forward. They are locals
    // captured by reference, so the callbacks must not outlive this call.
    size_t timeRun = 0;    // the run of frameTimes the next frame is in
    int64_t timeUsed = 0;  // frames of that run used
    size_t nextInput = 0, nextScreen = 0, nextRevive = 0;
    bool finished = false;
    // Ten seconds of frames at the most a second.
    constexpr int64_t kFramesAfterRun = 2400;
    int64_t framesAfterRun = 0;
    bool cutAfterRun = false;

    // Matches the frame exactly and stops at the first input of another frame. This works because
    // Parse guarantees ascending frames and because it is called for frame 1 and then each
    // following one in turn.
    auto pushInputs = [&](int64_t frame) {
        while (nextInput < rp.inputs.size() && rp.inputs[nextInput].frame == frame)
            engine::Input::Push(rp.inputs[nextInput++].event);
    };

    engine::AppOptions app = o.app;
    app.headless = o.headless;
    // A headless playback always runs without sound; one in a window keeps the caller's choice.
    app.nullAudio = o.headless || o.app.nullAudio;
    app.frames = 0;
    app.liveInput = false;  // the recording's input only
    // Replaces the measured frame time, which the callback ignores, with the recorded one, so the
    // game's clock advances just as it did however fast this machine is.
    engine::App::SetFrameTimeSource([&](double) {
        // The frame about to run is done + 1: its size first, so the frame sees it.
        while (nextScreen < rp.screens.size() && rp.screens[nextScreen].frame <= done + 1) {
            engine::Screen::SetSize(rp.screens[nextScreen].width, rp.screens[nextScreen].height);
            ++nextScreen;
        }
        // With the recorded lengths used up, time stands still rather than running on.
        if (timeRun >= rp.frameTimes.size()) return 0.0;
        const double dt = rp.frameTimes[timeRun].first;
        // For an entry {0.016, 3} the third call brings timeUsed to 3, and the cursor moves to the
        // next entry with the count back at zero.
        if (++timeUsed >= rp.frameTimes[timeRun].second) {
            ++timeRun;
            timeUsed = 0;
        }
        return dt;
    });
    app.onStart = [&] {
        // Clock, screen size and an empty input queue come before the scene is loaded, so that
        // loading already sees the recorded values.
        engine::Time::Restore(rp.clock);
        engine::Screen::SetSize(rp.screenWidth, rp.screenHeight);
        engine::Input::Clear();
        engine::SceneManager::LoadScene(kGameSceneName);
        GameManager* gm = GameManager::Instance();
        if (!gm) throw std::runtime_error("\"GameScene\" came up without its run controller");
        // Can only be done after the load, since that is what brings up the manager, and before
        // the GamePlay message that sets up the run.
        gm->track.lastNotePath = rp.carried.lastNotePath;
        gm->track.currentBrokenNum = rp.carried.currentBrokenNum;
        gm->track.colorChangeNum = rp.carried.colorChangeNum;
        gm->track.currentGroupIndex = rp.carried.currentGroupIndex;
        gm->isIntoEnd = rp.carried.isIntoEnd;
        gm->isMusicReset = rp.carried.isMusicReset;
        // Restored after the scene load, so that random numbers drawn while loading do not shift
        // the sequence the run gets.
        engine::Random::SetState(rp.rng);
        // The callback takes a copy of the finished recording. It refers to locals of this
        // function, which is why the settings are cleared after the loop.
        gm->replaySettings = {false, rp.seed, [&](const Replay& r) {
                                  again = r;
                                  recorded = true;
                              },
                              false};
        // Set for a normal run too, replacing any earlier request, and ahead of the message that
        // starts the run.
        PracticeRequest::Set(rp.practice);
        GamePlayEventBus::Instance().PostNotification(
            MainSceneEvent::GamePlay, nullptr, GamePlayEventPayload(song, clip, rp.sceneIndex));
        // The first frame's inputs have to be queued before it runs; onFrame queues the later ones
        // a frame ahead.
        pushInputs(1);
    };
    app.onFrame = [&] {
        ++done;
        GameManager* gm = GameManager::Instance();
        // Without a manager there is no run left to follow. finished stays false, so the outcome
        // reports an early stop.
        if (!gm) {
            engine::App::Quit();
            return;
        }
        while (nextRevive < rp.revives.size() && rp.revives[nextRevive].first == done) {
            // The recorded answer takes the place of a choice on the panel, which is hidden here.
            // It is recorded before the message goes out, so the new recording has its entry under
            // this frame before the answer takes effect.
            const bool yes = rp.revives[nextRevive++].second;
            if (UIManager* ui = UIManager::InstanceIfExists()) ui->HidePanel(UIType::REVIVE, false);
            gm->replayRecorder.RecordRevive(yes);
            GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::Resurrect, nullptr, yes);
        }
        // The observer sees the state after this frame's revive answers and before a possible end
        // of the playback.
        if (o.observe) o.observe(*gm);
        // The results are final once the run is over; what the recording holds after that is
        // the results screen coming up. Frames past that are not played.
        if (gm->runOver != GameManager::RunOver::None && ++framesAfterRun > kFramesAfterRun &&
            done < total) {
            // If the run is over at frame 1000, that frame counts as 1 and frame 3399 as 2400, so
            // the cut comes at frame 3400, provided the recording goes on beyond it.
            gm->EndReplay(rp.result.ended);
            finished = recorded;
            cutAfterRun = true;
            engine::App::Quit();
            return;
        }
        if (done >= total) {
            // A recording that stopped before the run was over stopped for its own reason.
            gm->EndReplay(rp.result.ended);
            // Read after EndReplay, because the handed-over recording is what sets the flag. If
            // none arrived, the playback counts as stopped early.
            finished = recorded;
            engine::App::Quit();
            return;
        }
        // Reached only when another frame follows, whose inputs are now put in the queue.
        pushInputs(done + 1);
    };
    const int code = engine::App::Run(app);
    // The frame-time callback refers to this function's locals, so it is removed as soon as the
    // loop has returned.
    engine::App::ClearFrameTimeSource();
    ReplayOutcome out;
    out.framesPlayed = done;
    if (!finished) {
        // Stopped early (the window closed, Ctrl-C, a screenshot taken): the run so far.
        if (GameManager* gm = GameManager::Instance()) gm->EndReplay("stopped");
    }
    // The playback's recording goes no further than the loop (and is never saved).
    if (GameManager* gm = GameManager::Instance()) {
        // Takes the recorder's observer off and, with the settings, the callback that points at
        // again and recorded.
        gm->replayRecorder.Abandon();
        gm->replaySettings = {};
    }
    // Thrown only after the clean-up above, so a failed loop leaves none of these callbacks
    // behind.
    if (code != 0)
        throw std::runtime_error("the game loop failed (exit code " + std::to_string(code) + ")");
    // Copied before again is moved into the caller's rerecord, after which it could no longer be
    // read.
    out.result = again.result;
    out.landings = again.landings;
    if (o.rerecord) *o.rerecord = std::move(again);

    // The first reason that applies is the one reported. An incomplete playback comes before the
    // comparisons, since its result and landings would differ merely because frames are missing.
    if (cutAfterRun) {
        out.mismatch = "the run was over by frame " + std::to_string(done) +
                       ", and the recording goes on to frame " + std::to_string(total);
    } else if (!finished) {
        out.mismatch = "the playback stopped at frame " + std::to_string(done) + " of " +
                       std::to_string(total);
    } else if (out.result.ToJson() != rp.result.ToJson()) {
        // Results are compared as their JSON text, so a field counts only if RunResult::ToJson
        // writes it; the message shows both texts in full.
        out.mismatch = "the run ended with " + out.result.ToJson() + ", the recording with " +
                       rp.result.ToJson();
    } else if (out.landings != rp.landings) {
        // Finds the first difference, or the end of the shorter list: if the playback has 10
        // landings that all agree and the recording has 12, i stops at 10 and landing 11 is named.
        size_t i = 0;
        while (i < out.landings.size() && i < rp.landings.size() &&
               out.landings[i] == rp.landings[i])
            ++i;
        out.mismatch = "landing " + std::to_string(i + 1) + " differs from the recording";
    }
    // An empty text is the only sign of a match, so a further check has to set mismatch to count.
    out.matches = out.mismatch.empty();
    return out;
}

}  // namespace tavorix
