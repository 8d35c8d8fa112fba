#pragma once
// The client of the game server: the account made from the social login, a read of the stored
// save, an update of it.
//
//   HttpSever::Instance()->ThridLogin(socialId, socialName, [](bool ok, const std::string& answer)
//   {
//       if (ok) userId = json::parse(answer)["data"]["user"]["user_id"];
//   });
//
// Every request is a routine of this manager on the main thread (engine/net/web_request.h) with
// a 30 s time-out; the callback runs there too. ok is false for a network or HTTP error (the
// answer is then "") and for an answer whose "head" "code" is not "200" (the answer is then
// passed on for the log). An empty id makes the call log "发送数据为空" and do nothing, not even
// the callback. The server's base address is the "gameServerUrl" setting.
//
// A server that is down or failing (no answer, or a 5xx status) is given a rest: after such a
// failure the next calls within a back-off wait (engine/net/backoff.h: about 1 s, doubling to
// 3 minutes, full jitter) are answered ok = false at once without a request (logged once per
// wait); any answer from the server ends the rest.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/routine.h"
#include "engine/net/backoff.h"
#include "events/managers.h"

namespace engine::net {
class WebRequest;
}

namespace tavorix {

class HttpSever : public SelfCreatingManager<HttpSever> {
public:
    static constexpr const char* kName = "HttpSever";
    static constexpr const char* kUrlSetting = "gameServerUrl";
    static constexpr int requestTimeoutSeconds = 30;
    // An answer carries at most one packed save (the server caps those far below this).
    static constexpr int64_t maxAnswerBytes = int64_t(16) << 20;

    using Callback = std::function<void(bool success, const std::string& answer)>;

    // The base address without a trailing '/'.
    std::string httpUrl;

    void ThridLogin(const std::string& openID, const std::string& user_name, Callback callback);
    void QuickLogin(const std::string& imei, const std::string& user_name, Callback callback);
    void GetUserInfo(const std::string& userId, Callback callback);
    void UpdateUserInfo(const std::string& userId, const std::string& gameData, Callback callback);

    // The answer is a JSON object whose "head" → "code" reads 200 (the number or the text).
    static bool CheckDataCode(const std::string& data);
    // An answer's JSON, or a discarded value when it is not JSON or nests deeper than
    // kMaxAnswerDepth (no answer of the game server nests past four levels; an answer of
    // "[[[[..." up to maxAnswerBytes must not cost a tree of millions of arrays).
    static nlohmann::json ParseAnswer(const std::string& text);
    static constexpr int kMaxAnswerDepth = 16;

    // The rest the server is given after failures (see above).
    const engine::net::Backoff& ServerBackoff() const { return backoff_; }

protected:
    void OnManagerAwake() override;

private:
    engine::net::Backoff backoff_;
    bool restLogged_ = false;
    void Send(std::shared_ptr<engine::net::WebRequest> req, Callback callback);
    engine::Routine SendRoutine(std::shared_ptr<engine::net::WebRequest> req, Callback callback);
};

}  // namespace tavorix
