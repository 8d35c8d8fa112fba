/*
 * Delivers finished runs to the game server and fetches its score boards. A run is first written
 * as a JSON file in a queue folder and sent from there, so it outlasts a lost connection or a
 * restart. Update starts at most one post at a time, oldest file first; the answer then deletes
 * the file, moves it to the refused folder, or leaves it for another try after the backoff wait.
 * Board requests run apart from that queue and report through a callback, with an error text when
 * there is no board.
 */
#include "player/world_scores.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "data/player_keys.h"
#include "engine/file_utils.h"
#include "engine/log.h"
#include "engine/net/web_request.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "player/http_sever.h"
#include "player/player_local_data.h"

namespace tavorix {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Sixteen random bytes become 32 hex digits. When the generator fails the result is "", and
// QueueRun then queues nothing.
std::string RunId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

using Keys = PlayerPrefsKeys;

bool SignedIn() {
    return engine::Prefs::GetString(Keys::facebookIsLoggedIn, "") == "true" &&
           !engine::Prefs::GetString(Keys::facebookID, "").empty();
}

// The code may come as text or as an integer, so 200 and "200" read the same. An answer without a
// usable code gives "", which PostRoutine treats as a reason to try again unless the HTTP status
// is 413.
std::string HeadCode(const std::string& answer) {
    const json j = HttpSever::ParseAnswer(answer);
    if (!j.is_object() || !j.contains("head") || !j["head"].is_object()) return "";
    const json& c = j["head"].value("code", json());
    if (c.is_string()) return c.get<std::string>();
    if (c.is_number_integer()) return std::to_string(c.get<int64_t>());
    return "";
}

// A row is taken whole or not at all: a missing, mistyped or out-of-range number gives nullopt,
// which makes Parse reject the entire board. Only "me" is optional and reads as false.
std::optional<WorldBoardRow> RowOf(const json& j) {
    if (!j.is_object()) return std::nullopt;
    WorldBoardRow r;
    auto num = [&](const char* k, int64_t lo, int64_t hi) -> std::optional<int64_t> {
        auto it = j.find(k);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        // An unsigned value past INT64_MAX turns negative here and so fails the lower bound.
        const int64_t v = it->get<int64_t>();
        if (v < lo || v > hi) return std::nullopt;
        return v;
    };
    const auto rank = num("rank", 1, INT64_MAX), score = num("score", 0, INT32_MAX),
               star = num("star", 0, 1000), crown = num("crown", 0, 1000);
    auto name = j.find("name");
    if (!rank || !score || !star || !crown || name == j.end() || !name->is_string())
        return std::nullopt;
    r.rank = *rank;
    r.score = int(*score);
    r.star = int(*star);
    r.crown = int(*crown);
    r.name = name->get<std::string>();
    if (r.name.size() > 64) {
        // Cut on a character's first byte.
        size_t n = 64;
        while (n > 0 && (static_cast<unsigned char>(r.name[n]) & 0xc0) == 0x80) --n;
        r.name.resize(n);
    }
    auto me = j.find("me");
    r.me = me != j.end() && me->is_boolean() && me->get<bool>();
    return r;
}

}  // namespace

// "rows" must be present, while "players", "level_id", "player" and "around" may be absent. A
// "player" of null counts as absent, but one that is present and unreadable fails the board.
std::optional<WorldBoard> WorldBoard::Parse(const std::string& text) {
    const json j = HttpSever::ParseAnswer(text);
    if (!j.is_object()) return std::nullopt;
    WorldBoard b;
    auto rows = j.find("rows");
    if (rows == j.end() || !rows->is_array() || rows->size() > 1000) return std::nullopt;
    for (const json& r : *rows) {
        auto row = RowOf(r);
        if (!row) return std::nullopt;
        b.rows.push_back(*row);
    }
    if (auto p = j.find("players"); p != j.end() && p->is_number_integer())
        b.players = std::max<int64_t>(0, p->get<int64_t>());
    if (auto l = j.find("level_id"); l != j.end() && l->is_number_integer())
        b.levelId = int(l->get<int64_t>());
    if (auto p = j.find("player"); p != j.end() && !p->is_null()) {
        b.player = RowOf(*p);
        if (!b.player) return std::nullopt;
    }
    if (auto a = j.find("around"); a != j.end()) {
        if (!a->is_array() || a->size() > 1000) return std::nullopt;
        for (const json& r : *a) {
            auto row = RowOf(r);
            if (!row) return std::nullopt;
            b.around.push_back(*row);
        }
    }
    b.ok = true;
    return b;
}

void WorldScores::OnManagerAwake() {
    try {
        url_ = engine::Settings::GetString(HttpSever::kUrlSetting, "");
    } catch (const std::exception& e) {
        // A failed settings read leaves the address empty; Update then sends nothing and
        // BoardRoutine answers with an error, while runs can still be queued.
        engine::LogErrorF("world scores: ", e.what());
    }
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
    const size_t queued = QueuedFiles().size();
    if (queued > 0) engine::LogInfoF("world scores: ", queued, " run(s) waiting to be sent");
}

std::string WorldScores::Folder() const {
    return engine::DataDir() + "/" + kFolder;
}

std::vector<std::string> WorldScores::QueuedFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code passed in, a folder that does not exist yet gives an empty list instead
    // of an exception. The refused folder inside it is skipped because it is not a regular file.
    for (const auto& e : fs::directory_iterator(Folder(), ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && e.path().extension() == ".json" && name[0] != '.')
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());  // named by the time they were queued
    return files;
}

size_t WorldScores::Pending() const {
    return QueuedFiles().size();
}

std::string WorldScores::QueueRun(const WorldRun& run) {
    const std::string userId = PlayerLocalData::GetUserId();
    if (!SignedIn() || userId.empty()) return "";
    const std::string id = RunId();
    if (id.empty()) return "";
    json j = {{"run_id", id},           {"user_id", userId},      {"level_id", run.levelId},
              {"score", run.score},     {"star", run.star},       {"crown", run.crown},
              {"level_hash", run.levelHash},
              {"replay", VintrelTools::ZipUtils::CompressString(run.replayJson)}};
    std::vector<std::string> files = QueuedFiles();
    // Makes room for the new run. With a limit of 3 and 3 files waiting, one is removed; with 5
    // waiting, three are, which leaves 2 plus the new one.
    for (size_t i = 0; i + kMaxQueued <= files.size(); ++i) {
        std::error_code ec;
        fs::remove(files[i], ec);
        engine::LogErrorF("world scores: ", kMaxQueued, " runs waiting: the oldest (",
                          fs::path(files[i]).filename().string(), ") is dropped");
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char stamp[32];
    // Zero padding to a fixed width makes the order of the names the order in time, which
    // QueuedFiles and the trimming in Refuse rely on.
    std::snprintf(stamp, sizeof stamp, "%015lld", static_cast<long long>(ms));
    const std::string file = Folder() + "/" + stamp + "-" + id + ".json";
    if (!VintrelTools::ResourceIOTool::WriteStringByFile(file, j.dump())) {
        engine::LogErrorF("world scores: the run of level ", run.levelId, " not queued: ", file,
                          " cannot be written");
        return "";
    }
    engine::LogInfoF("world scores: run of level ", run.levelId, " queued");
    return id;
}

void WorldScores::Update() {
    if (!inFlight_ && backoff_.Ready() && !url_.empty()) SendNext();
}

// Takes a file out of the queue for good, keeping it aside for a look. SendNext picks the first
// file each time, so one that stayed would hold up those behind it.
void WorldScores::Refuse(const std::string& file, const std::string& why) {
    const fs::path from(file);
    const fs::path dir = fs::path(Folder()) / "refused";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::rename(from, dir / from.filename(), ec);
    // If the move fails the file is deleted instead, so that it does not come up again.
    if (ec) fs::remove(from, ec);
    engine::LogErrorF("world scores: ", from.filename().string(), " refused: ", why);
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir, ec)) kept.push_back(e.path());
    std::sort(kept.begin(), kept.end());
    // Names begin with the time stamp, so the oldest go first. Keeping 3 of 5 removes indexes 0
    // and 1.
    for (size_t i = 0; i + kKeepRefused < kept.size(); ++i) fs::remove(kept[i], ec);
}

void WorldScores::SendNext() {
    const std::vector<std::string> files = QueuedFiles();
    if (files.empty()) return;
    // Set before the routine starts, because a damaged file can end the routine without any
    // request, and that exit clears the flag.
    inFlight_ = true;
    StartRoutine(PostRoutine(files.front()));
}

// The path is taken by value: the list it comes from is gone once SendNext returns, while the
// routine still needs the path after the answer.
engine::Routine WorldScores::PostRoutine(std::string file) {
    const std::string text = VintrelTools::ResourceIOTool::ReadStringByFile(file);
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) {
        Refuse(file, "damaged (not a JSON object)");
        inFlight_ = false;
        co_return;
    }
    auto field = [&](const char* k) -> std::string {
        if (!j.is_object() || !j.contains(k)) return "";
        const json& v = j[k];
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
        return "";
    };
    const std::vector<std::string> keys = {"run_id", "user_id", "level_id", "score",
                                           "star",   "crown",   "level_hash", "replay"};
    engine::net::FormFields form;
    for (const std::string& k : keys) {
        const std::string v = field(k.c_str());
        // An empty text counts as missing, but a score of 0 passes because it becomes "0". The
        // user id sent is the one stored at queueing, whoever is signed in now.
        if (v.empty()) {
            Refuse(file, "damaged (no \"" + k + "\")");
            inFlight_ = false;
            co_return;
        }
        form.emplace_back(k, v);
    }
    auto req = engine::net::WebRequest::PostForm(url_ + "/scores", form);
    req->SetTimeoutSeconds(requestTimeoutSeconds);
    req->SetMaxBytes(64 * 1024);
    co_await req->Send();
    inFlight_ = false;
    const long status = req->isDone() ? req->responseCode() : 0;
    const std::string code = req->isDone() && req->error().empty() ? HeadCode(req->text()) : "";
    if (code == "200") {
        backoff_.Succeeded();
        std::error_code ec;
        fs::remove(file, ec);
        engine::LogInfoF("world scores: run of level ", field("level_id"), " taken by the server");
    } else if (code == "400" || code == "404" || code == "413" || status == 413) {
        // Sending the same run again would meet the same refusal, so it leaves the queue, and the
        // backoff counts the answer as a success. Status 413 is also tested by itself, for an
        // answer without a readable code.
        backoff_.Succeeded();
        Refuse(file, code.empty() ? "HTTP " + std::to_string(status) : "code " + code);
    } else {
        // The file stays first in the queue for the next try. The logged wait is rounded up, so
        // 2.5 shows as 3 s.
        const double wait = backoff_.Failed();
        engine::LogErrorF("world scores: not sent (",
                          !code.empty()  ? "code " + code
                          : status > 0   ? "HTTP " + std::to_string(status)
                                         : std::string("no answer"),
                          "), tried again in ", int(wait + 0.999), " s");
    }
}

void WorldScores::FetchBoard(int levelId, std::function<void(const WorldBoard&)> done) {
    StartRoutine(BoardRoutine(levelId, std::move(done)));
}

// Each path through the routine ends in one call of the callback, if there is one. Its board
// carries the level asked for, also on failure, so the caller can match answers to requests.
engine::Routine WorldScores::BoardRoutine(int levelId,
                                          std::function<void(const WorldBoard&)> done) {
    WorldBoard none;
    none.levelId = levelId;
    if (url_.empty()) {
        none.error = "no game server is set";
        if (done) done(none);
        co_return;
    }
    std::string target = url_ + "/scores/" + std::to_string(levelId);
    const std::string userId = PlayerLocalData::GetUserId();
    // The user's own surroundings are asked for only when signed in with a game-server account;
    // otherwise the plain board is fetched.
    if (SignedIn() && !userId.empty()) target += "?around=" + engine::net::UrlEncode(userId);
    auto req = engine::net::WebRequest::Get(target);
    req->SetTimeoutSeconds(10);
    req->SetMaxBytes(1 << 20);
    co_await req->Send();
    // A status other than 200 is reported as "offline" too, just like a lost connection.
    if (!req->isDone() || !req->error().empty() || req->responseCode() != 200) {
        none.error = "offline";
        if (done) done(none);
        co_return;
    }
    auto board = WorldBoard::Parse(req->text());
    if (!board) {
        engine::LogError("world scores: the server's board does not read");
        none.error = "bad answer";
        if (done) done(none);
        co_return;
    }
    // The level asked for replaces whatever "level_id" the answer held.
    board->levelId = levelId;
    if (done) done(*board);
}

}  // namespace tavorix
