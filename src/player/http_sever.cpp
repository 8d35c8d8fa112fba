/*
 * Sends account requests to the game server and reports their outcome through a callback. The
 * public calls check their id, build a request and pass it to Send, which either turns it away
 * during a back-off wait or starts SendRoutine. That routine waits for the answer, updates the
 * back-off state shared by all requests, and has CheckDataCode judge the text. OnManagerAwake must
 * have filled httpUrl before the first call, since every address is built from it.
 */
#include "player/http_sever.h"

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/net/web_request.h"
#include "engine/settings.h"

namespace tavorix {
namespace {

constexpr const char* kEmptyArgument = "发送数据为空";

// The address as the log shows it: the query carries the account id, which is all it takes to
// read or replace that account's save, so it stays out of the log.
std::string ForLog(const std::string& url) {
    // Without a '?' find returns npos, and substr then keeps the whole address.
    return url.substr(0, url.find('?'));
}

}  // namespace

void HttpSever::OnManagerAwake() {
    try {
        httpUrl = engine::Settings::GetString(kUrlSetting, "");
    } catch (const std::exception& e) {
        engine::LogErrorF("HttpSever: ", e.what());
    }
    while (!httpUrl.empty() && httpUrl.back() == '/') httpUrl.pop_back();
}

void HttpSever::ThridLogin(const std::string& openID, const std::string& user_name,
                           Callback callback) {
    if (openID.empty()) {
        engine::LogError(kEmptyArgument);
        return;
    }
    Send(engine::net::WebRequest::PostForm(httpUrl + "/third",
                                           {{"openid", openID}, {"user_name", user_name}}),
         std::move(callback));
}

void HttpSever::QuickLogin(const std::string& imei, const std::string& user_name,
                           Callback callback) {
    if (imei.empty()) {
        engine::LogError(kEmptyArgument);
        return;
    }
    // The quick login is the server's own address.
    Send(engine::net::WebRequest::PostForm(httpUrl + "/",
                                           {{"imei", imei}, {"user_name", user_name}}),
         std::move(callback));
}

void HttpSever::GetUserInfo(const std::string& userId, Callback callback) {
    if (userId.empty()) {
        engine::LogError(kEmptyArgument);
        return;
    }
    // The query is put together by hand here, so a '&' or '=' inside the id would otherwise split
    // it into extra fields.
    const std::string id = engine::net::UrlEncode(userId);
    Send(engine::net::WebRequest::Get(httpUrl + "/user/msg?user_id=" + id + "&aim_user_id=" + id),
         std::move(callback));
}

void HttpSever::UpdateUserInfo(const std::string& userId, const std::string& gameData,
                               Callback callback) {
    if (userId.empty()) {
        engine::LogError(kEmptyArgument);
        return;
    }
    Send(engine::net::WebRequest::PostForm(httpUrl + "/userupdate",
                                           {{"user_id", userId}, {"per_data", gameData}}),
         std::move(callback));
}

nlohmann::json HttpSever::ParseAnswer(const std::string& text) {
    struct TooDeep {};
    try {
        // The final false makes malformed text come back as a discarded value instead of an
        // exception, so TooDeep is the one parse outcome caught below.
        return nlohmann::json::parse(
            text,
            [](int depth, nlohmann::json::parse_event_t ev, nlohmann::json&) {
                using E = nlohmann::json::parse_event_t;
                // depth counts the containers already open, 0 for the outermost: sixteen nested
                // levels pass and the start of a seventeenth throws. Returning false would only
                // drop that value and keep parsing the rest.
                if ((ev == E::object_start || ev == E::array_start) && depth >= kMaxAnswerDepth)
                    throw TooDeep{};
                return true;
            },
            false);
    } catch (const TooDeep&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

bool HttpSever::CheckDataCode(const std::string& data) {
    const auto j = ParseAnswer(data);
    // Also catches the discarded value ParseAnswer gives for bad or too deeply nested text.
    if (!j.is_object()) return false;
    const auto head = j.find("head");
    if (head == j.end() || !head->is_object()) return false;
    const auto code = head->find("code");
    if (code == head->end()) return false;
    if (code->is_string()) return code->get<std::string>() == "200";
    // A fractional number such as 200.0 is not an integer to the parser and fails.
    return code->is_number_integer() && code->get<int64_t>() == 200;
}

void HttpSever::Send(std::shared_ptr<engine::net::WebRequest> req, Callback callback) {
    if (!backoff_.Ready()) {
        // Adding 0.999 before the cut rounds the wait up, so 0.4 s is logged as 1 s and not 0.
        if (!restLogged_)
            engine::LogErrorF("game server: ", ForLog(req->url()), " not asked: the server failed ",
                              backoff_.Failures(), " times in a row and is asked again in ",
                              int(backoff_.WaitLeft() + 0.999), " s");
        restLogged_ = true;
        // Runs before Send returns, unlike the answer to a real request, so a caller must have its
        // state ready before it makes the call.
        if (callback) callback(false, "");
        return;
    }
    req->SetTimeoutSeconds(requestTimeoutSeconds);
    req->SetMaxBytes(maxAnswerBytes);
    StartRoutine(SendRoutine(std::move(req), std::move(callback)));
}

engine::Routine HttpSever::SendRoutine(std::shared_ptr<engine::net::WebRequest> req,
                                       Callback callback) {
    co_await req->Send();
    // No answer or a server fault rests the server; any other answer ends the rest.
    if (!req->isDone() || req->responseCode() == 0 || req->responseCode() >= 500) {
        // Requests already under way when a rest begins still finish, and each result counts here.
        backoff_.Failed();
        // Lets the next wait log its first refused call again.
        restLogged_ = false;
    } else {
        backoff_.Succeeded();
    }
    // Separate from the back-off test: a reply with a status below 500 ends the rest, yet still
    // fails here if the request carries an error.
    if (!req->isDone() || !req->error().empty()) {
        engine::LogErrorF(ForLog(req->url()), "  ",
                          req->isDone() ? req->error() : std::string("unfinished"));
        if (callback) callback(false, "");
        co_return;
    }
    const std::string answer = req->text();
    if (callback) callback(CheckDataCode(answer), answer);
}

}  // namespace tavorix
