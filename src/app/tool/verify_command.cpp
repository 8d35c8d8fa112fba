// verify: the game server's verifier. Re-runs a submitted replay headless against the server's
// own content and says whether its claimed result stands. The game server runs it as a separate
// process with CPU, memory and wall-clock limits (game_server/verifier.h), one per submission.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/game_links.h"
#include "app/tool/command.h"
#include "data/data_manager.h"
#include "gameplay/replay.h"
#include "gameplay/replay_limits.h"

namespace tavorix::tool {
namespace {

namespace fs = std::filesystem;

// The content server's tree as the game's cache folder holds downloaded content: the lists in
// GameData/, the levels in Level/, song audio at the top. Links, so nothing is copied.
void MirrorContent(const fs::path& content, const fs::path& cache) {
    // Nothing under cache is touched until content has proved to be a content tree, so a mistyped
    // --content leaves the earlier links as they were.
    const fs::path color = content / "TavorixColor";
    if (!fs::is_directory(color / "conf") || !fs::is_directory(color / "level"))
        throw ToolError(content.string() + " is not a content tree (no TavorixColor/conf and "
                                           "TavorixColor/level)");
    fs::create_directories(cache / "GameData");
    for (const char* f : {"SongList_v2.json", "DailySongList.json", "version_v2.json"}) {
        // The path is made absolute because a relative link target is resolved from the folder the
        // link lies in, not from the working directory.
        const fs::path from = fs::absolute(color / "conf" / f);
        std::error_code ec;
        // Creating a link fails when the name is taken, so a link left by an earlier run goes
        // first. Removing acts on the link itself; the content file behind it stays. A list the
        // tree lacks therefore ends up absent instead of pointing at an earlier tree.
        fs::remove(cache / "GameData" / f, ec);
        if (fs::exists(from)) fs::create_symlink(from, cache / "GameData" / f);
    }
    std::error_code ec;
    fs::remove(cache / "Level", ec);
    fs::create_directory_symlink(fs::absolute(color / "level"), cache / "Level");
    // With ec a missing music folder gives an empty iteration instead of an exception, so a tree
    // without audio is still accepted.
    for (const auto& e : fs::directory_iterator(color / "music", ec)) {
        if (e.path().extension() != ".mp3") continue;
        const fs::path to = cache / e.path().filename();
        fs::remove(to, ec);
        fs::create_symlink(fs::absolute(e.path()), to);
    }
}

// Prints the answer and turns it into the exit status, so callers simply return what this returns.
// Any code other than "listed" counts as refused.
int Verdict(const std::string& code, const std::string& detail,
            const std::optional<RunResult>& result = std::nullopt) {
    nlohmann::ordered_json j;
    j["verdict"] = code == "listed" ? "listed" : "refused";
    j["code"] = code;
    if (!detail.empty()) j["detail"] = detail;
    // Parsed back from its text so that the result is nested as an object and not as one quoted
    // string.
    if (result) j["result"] = nlohmann::ordered_json::parse(result->ToJson());
    // The detail can carry text taken from the submitted file. With the default handler, dump
    // throws on invalid UTF-8; replace keeps the answer coming. Indent -1 keeps it on one line.
    std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return code == "listed" ? 0 : 1;
}

int Number(const Args& args, const char* name) {
    const auto v = args.Value(name);
    if (!v) throw UsageError(std::string(name) + " is required");
    try {
        size_t used = 0;
        const long long n = std::stoll(*v, &used);
        // stoll stops at the first character that is no digit, so "12x" gives 12 with used = 2
        // against a size of 3 and is refused. "2147483648" fits a long long but not an int and is
        // refused too. The throw lands in the catch below, which gives all these cases the same
        // message.
        if (used != v->size() || n < 0 || n > 2147483647) throw std::out_of_range(*v);
        return int(n);
    } catch (const std::exception&) {
        throw UsageError(std::string(name) + " must be a whole number from 0, got \"" + *v + "\"");
    }
}

// Checks run from cheap to costly: arguments, then the recording, then the claim, and only after
// those the content links, the engine and the re-run. Wrong usage is thrown as UsageError; a
// judgement on the submission is returned through Verdict.
int RunVerify(const Args& args) {
    const int levelId = Number(args, "--level-id"), score = Number(args, "--score"),
              star = Number(args, "--star"), crown = Number(args, "--crown");
    const auto hash = args.Value("--level-hash");
    const auto content = args.Value("--content");
    if (!hash || !content) throw UsageError("--level-hash and --content are required");
    if (CommonOptions().dataDir.empty())
        throw UsageError("--data-dir must name a folder of the verifier's own (it is written)");

    Replay replay;
    try {
        replay = LoadReplayFile(args.operands[0]);
    } catch (const ReplayError& e) {
        // A whole recording of another version is refused for its version, not its fields.
        std::ifstream in(args.operands[0], std::ios::binary);
        // With exceptions turned off, broken JSON gives a discarded value, which is not an object,
        // so the file falls through to "malformed".
        const auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_object() && j.contains("gameVersion") && j["gameVersion"].is_string() &&
            j["gameVersion"].get<std::string>() != GameVersion())
            return Verdict("unknown-version", "recorded by " +
                                                  j["gameVersion"].get<std::string>().substr(0, 40) +
                                                  ", verifier is " + GameVersion());
        return Verdict("malformed", e.what());
    }
    if (replay.gameVersion != GameVersion())
        return Verdict("unknown-version", "recorded by " + replay.gameVersion + ", verifier is " +
                                              GameVersion());
    const RunResult& rec = replay.result;
    // This compares the claim only with what the recording says about itself. Whether that
    // recorded result is true is settled by PlayReplay further down.
    if (rec.levelId != levelId || rec.Score != score || rec.Star != star || rec.Crown != crown)
        return Verdict("claim", "the claim is level " + std::to_string(levelId) + ", " +
                                    std::to_string(score) + " points, " + std::to_string(star) +
                                    " stars, " + std::to_string(crown) +
                                    " crowns; the replay holds " + rec.ToJson());
    if (auto why = ImpossibleInput(replay)) return Verdict("impossible-input", *why);

    // The links have to be in place before the song is looked up and its level file hashed.
    MirrorContent(*content, CommonOptions().dataDir);
    StartEngine({.openPrefs = false, .openLogFile = false});
    LinkGame();
    SongDataPtr song = DataManager::Instance()->GetLevelDataByLevelID(replay.levelId);
    if (!song) return Verdict("unknown-level", "level " + std::to_string(replay.levelId));
    const std::string known = LevelFileHash(*song);
    if (known.empty()) return Verdict("unknown-level", "no level file for " + song->SongName);
    // Compared as plain text, so the letter case of --level-hash matters.
    if (known != *hash) return Verdict("level-hash", "the level file here is " + known);
    ReplayOutcome out;
    // A replay can load and still fail while it is played; that is a verdict on the submission
    // too, so it is answered and not passed on as an error.
    try {
        out = PlayReplay(replay);
    } catch (const ReplayError& e) {
        return Verdict("malformed", e.what());
    }
    // From here on the answer carries the result of the re-run, also on a mismatch, so the caller
    // sees both the difference and what this content gives.
    if (!out.matches) return Verdict("mismatch", out.mismatch, out.result);
    return Verdict("listed", "", out.result);
}

// RunVerify reads operands[0] without checking the count and relies on minOperands being 1 here.
const CommandRegistration verify({
    .name = "verify",
    .operands = "FILE",
    .summary = "re-run a submitted replay against a content tree and judge its claimed result",
    .valueOptions = {"--content", "--level-hash", "--level-id", "--score", "--star", "--crown"},
    .minOperands = 1,
    .maxOperands = 1,
    .run = RunVerify,
    .details =
        "  --content DIR      the content server's tree (TavorixColor/conf, level, music)\n"
        "  --level-hash HEX   SHA-256 of the level file the run was played on\n"
        "  --level-id N --score N --star N --crown N   the claimed result\n"
        "--data-dir must name a folder of the verifier's own: the content is linked into it.\n"
        "Prints one line {\"verdict\": \"listed\"|\"refused\", \"code\": ..., \"detail\": ...}\n"
        "and exits 0 when listed, 1 when refused. Codes: listed, malformed, unknown-version,\n"
        "claim (the claim is not the replay's result), impossible-input (frames or inputs no\n"
        "device makes), unknown-level, level-hash (another level file), mismatch (the re-run\n"
        "ends otherwise).",
});

}  // namespace
}  // namespace tavorix::tool
