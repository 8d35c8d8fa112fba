/*
 * Answers the HTTP requests of the world boards: it takes in score submissions, reports the state
 * of a run and serves a level's board. A submission passes field checks, size cap, rate limits,
 * account look-up and a trial unpacking, cheapest first, before it is stored and the queue
 * callback fires. Each way out of that path goes through Count, whose totals MetricsText prints.
 * Reads go straight to the score store and answer with plain HTTP error codes, while submissions
 * carry their code in the body. Handlers may run on several threads, so the counters and token
 * buckets have their own mutexes.
 */
#include "app/game_server/score_api.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/game_server/game_api.h"
#include "app/game_server/save_codec.h"
#include "engine/file_utils.h"
#include "engine/log.h"

namespace tavorix::gameserver {

using nlohmann::json;

namespace {

// Compact output. The replace handler swaps invalid UTF-8, as in a player's name, for the
// replacement character; the default handler would throw and lose the whole answer.
std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The HTTP status stays 200 even for a refusal: the real code, such as "429", is in head.code,
// where a client of this endpoint has to look.
http::Response Answer(const std::string& code, const std::string& msg, json data = json::object()) {
    json body = {{"head", {{"code", code}, {"msg", msg}}}, {"data", std::move(data)}};
    return http::Text(200, Dump(body), "application/json");
}

http::Response Error(int status, const std::string& msg) {
    return http::Text(status, Dump({{"error", msg}}), "application/json");
}

// A missing field and an empty one both come back as "", so the checks that follow treat them
// alike.
std::string Field(const std::map<std::string, std::string>& form, const char* name) {
    auto it = form.find(name);
    return it == form.end() ? "" : it->second;
}

// A whole decimal number from lo to hi, nothing else.
std::optional<int> WholeNumber(const std::string& s, int lo, int hi) {
    // Ten digits at most keep n below 10^10, far inside 64 bits, so the loop cannot overflow.
    // 2147483648 still parses and is then turned down by the range test.
    if (s.empty() || s.size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return std::nullopt;
    return int(n);
}

// From 1 to 64 ASCII-style name characters. The cast matters because isalnum is undefined for
// negative char values.
bool ValidRunId(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

// Exactly 64 lowercase hex digits. Uppercase is refused, so a hash has a single spelling and can
// be compared as text.
bool ValidHash(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "me" is written only when true, so the other rows lack the key.
json RowJson(const BoardRow& r) {
    json j = {{"rank", r.rank},   {"name", r.name},   {"score", r.score},
              {"star", r.star},   {"crown", r.crown}};
    if (r.me) j["me"] = true;
    return j;
}

// The constructor starts each of these at 0, so they appear in the metrics before they first
// occur. A new name passed to Count belongs here too.
constexpr const char* kResults[] = {"queued",     "known",        "bad-field", "no-account",
                                    "too-large",  "rate-limited", "malformed", "storage"};

}  // namespace

// With 20 a minute a new key can make 20 calls at once, the next is refused, and one token comes
// back every 3 seconds. A limit of 0 refuses every call.
bool RateLimiter::Allow(const std::string& key, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    const double full = double(perMinute_);
    // The sweep walks the whole map under the lock, so it is put off until the map is large.
    if (buckets_.size() > 100000) {
        // Keys whose bucket is full again would start full anyway.
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double t = std::chrono::duration<double>(now - it->second.at).count();
            if (it->second.tokens + t * full / 60.0 >= full)
                it = buckets_.erase(it);
            else
                ++it;
        }
    }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{full, now});
    Bucket& b = it->second;
    if (!fresh) {
        // Refill by elapsed time, capped at a full bucket: at 20 a minute, 6 tokens and 9 seconds
        // make 9. The time stamp moves along with it, or the same seconds would be credited again
        // on the next call.
        const double t = std::chrono::duration<double>(now - b.at).count();
        b.tokens = std::min(full, b.tokens + t * full / 60.0);
        b.at = now;
    }
    // A refused call takes no token, so retrying does not push the next success further away.
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

// Keeps references to both stores, which must outlive this object.
ScoreApi::ScoreApi(Storage& accounts, ScoreStore& scores, ScoreApiOptions options,
                   std::function<void()> onQueued)
    : accounts_(accounts),
      scores_(scores),
      options_(options),
      onQueued_(std::move(onQueued)),
      perAccount_(options.perAccountPerMinute),
      perAddress_(options.perAddressPerMinute) {
    for (const char* r : kResults) counts_[r] = 0;
}

// The handlers hold this object's address, so it must outlive the server's use of them.
// "/scores/run" needs its own route: BoardOf would reject "run" as a level.
void ScoreApi::Install(http::Server& s) {
    s.Route("POST", "/scores", [this](const http::Request& r) { return Submit(r); });
    s.Route("GET", "/scores/run", [this](const http::Request& r) { return RunState(r); });
    s.RoutePrefix("GET", "/scores/", [this](const http::Request& r) { return BoardOf(r); });
}

// Hands the response through unchanged, so a return statement can count and answer in one
// expression.
http::Response ScoreApi::Count(const char* result, http::Response r) {
    std::lock_guard lock(countsMutex_);
    ++counts_[result];
    return r;
}

http::Response ScoreApi::Submit(const http::Request& req) {
    auto formOpt = http::ParseForm(req.body);
    if (!formOpt) return Count("bad-field", Answer("400", "form does not decode"));
    const auto& form = *formOpt;
    const std::string userId = Field(form, "user_id"), runId = Field(form, "run_id"),
                      hash = Field(form, "level_hash"), replay = Field(form, "replay");
    if (!ValidUserId(userId)) return Count("bad-field", Answer("400", "bad user id"));
    if (!ValidRunId(runId)) return Count("bad-field", Answer("400", "bad run_id"));
    if (!ValidHash(hash)) return Count("bad-field", Answer("400", "bad level_hash"));
    const auto level = WholeNumber(Field(form, "level_id"), 1, 99999999);
    const auto score = WholeNumber(Field(form, "score"), 0, 2147483647);
    // An endless run counts its stars on past the song's three.
    const auto star = WholeNumber(Field(form, "star"), 0, 1000);
    const auto crown = WholeNumber(Field(form, "crown"), 0, 1000);
    if (!level || !score || !star || !crown)
        return Count("bad-field", Answer("400", "level_id, score, star and crown must be whole "
                                                "numbers from 0"));
    if (replay.empty()) return Count("bad-field", Answer("400", "no replay"));
    if (replay.size() > options_.maxReplayBytes)
        return Count("too-large", Answer("413", "replay over " +
                                                    std::to_string(options_.maxReplayBytes) +
                                                    " bytes"));
    // The flood is refused before anything costs more than a map look-up.
    std::string caller = req.peer;
    // With 0 trusted hops the header is ignored, since a client can write it itself. If it yields
    // no address the peer address stays in use.
    if (options_.trustForwardedHops > 0) {
        if (auto f = req.Header("x-forwarded-for"))
            if (auto c = ForwardedClient(*f, options_.trustForwardedHops)) caller = *c;
    }
    const auto now = std::chrono::steady_clock::now();
    // An account's own flood does not use up its address (the other players behind it).
    if (!perAccount_.Allow(userId, now))
        return Count("rate-limited", Answer("429", "too many submissions from this account"));
    if (!perAddress_.Allow(caller, now))
        return Count("rate-limited", Answer("429", "too many submissions from this address"));
    // Comes after the limits because it costs a storage query.
    if (!accounts_.Find(userId)) return Count("no-account", Answer("404", "no such user"));
    // Unpacked here only to be measured: the replay itself is read by the verifier's process.
    try {
        // The unpacked text is thrown away; what matters is whether it unpacks within the cap.
        VintrelTools::ZipUtils::DecompressString(replay, int64_t(options_.maxReplayInflatedBytes));
    } catch (const std::exception& e) {
        const std::string why = e.what();
        // The two causes are told apart by the exception's wording, so that text and this search
        // must change together. substr(6) cuts the message's first six characters, and a message
        // containing the phrase is long enough for it.
        if (why.find("unpacks to more than") != std::string::npos)
            return Count("too-large", Answer("413", "replay " + why.substr(6)));
        return Count("malformed", Answer("400", "replay does not unpack: " + why));
    }
    // The claim is filled by position: level, score, star, crown.
    ScoreSubmission sub{userId, runId, hash, replay, caller, {*level, *score, *star, *crown}};
    std::string state;
    const bool fresh = scores_.Submit(sub, state);
    // Called once the row is stored, so a woken verifier can find it. A repeated run adds no work
    // and wakes nobody.
    if (fresh && onQueued_) onQueued_();
    return Count(fresh ? "queued" : "known",
                 Answer("200", fresh ? "queued" : "known run", {{"run_id", runId},
                                                                {"state", state}}));
}

// Needs the account id together with the run id, as runs are stored under the pair.
http::Response ScoreApi::RunState(const http::Request& req) {
    const std::string userId = Field(req.query, "user_id"), runId = Field(req.query, "run_id");
    if (!ValidUserId(userId) || !ValidRunId(runId)) return Error(400, "bad user_id or run_id");
    const auto st = scores_.StateOf(userId, runId);
    if (!st) return Error(404, "no such run");
    return http::Text(200, Dump({{"run_id", runId}, {"state", st->first}, {"code", st->second}}),
                      "application/json");
}

http::Response ScoreApi::BoardOf(const http::Request& req) {
    // The prefix route ensures the path starts with "/scores/", so the cut is within bounds:
    // "/scores/123" leaves "123". Anything after the number, such as "123/x", fails the parse.
    const std::string tail = req.path.substr(std::string("/scores/").size());
    const auto level = WholeNumber(tail, 1, 99999999);
    if (!level) return Error(400, "the board's level must be a level id");
    std::string around;
    // Tests for presence, not content, so "?around=" is checked as an id and not taken as absent.
    if (req.query.count("around")) {
        around = Field(req.query, "around");
        if (!ValidUserId(around)) return Error(400, "bad around");
    }
    const Board b = scores_.Read(*level, options_.boardRows, around, options_.neighbours);
    json rows = json::array(), near = json::array();
    for (const BoardRow& r : b.rows) rows.push_back(RowJson(r));
    for (const BoardRow& r : b.around) near.push_back(RowJson(r));
    json j = {{"level_id", *level}, {"players", b.players}, {"rows", std::move(rows)}};
    // The two keys exist only when a player was asked for; "player" is null if that player has no
    // score on the level.
    if (!around.empty()) {
        j["player"] = b.own ? RowJson(*b.own) : json(nullptr);
        j["around"] = std::move(near);
    }
    return http::Text(200, Dump(j), "application/json");
}

std::string ScoreApi::MetricsText() const {
    std::ostringstream o;
    o << "# HELP tavorix_score_submissions_total Score submissions by how they were answered.\n"
         "# TYPE tavorix_score_submissions_total counter\n";
    std::lock_guard lock(countsMutex_);
    // The labels are the fixed names given to Count, so they need no escaping.
    for (const auto& [result, n] : counts_)
        o << "tavorix_score_submissions_total{result=\"" << result << "\"} " << n << "\n";
    return o.str();
}

}  // namespace tavorix::gameserver
