// The net module against a real HTTP server on 127.0.0.1 (cpp-httplib on a free port).
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/net/http_client.h"
#include "engine/net/reachability.h"
#include "engine/net/web_request.h"
#include "common/closed_port.h"
#include "test_support.h"

using namespace engine;
using namespace engine::net;

namespace {

// Gives the same bytes on every run: byte 0 is 0, byte 1 is 7919 & 0xff = 239, byte 251 is 86. The
// i / 251 term keeps the sequence from repeating every 256 bytes, so a lost or doubled block of
// 8192 shows up as values off by 32 or 33.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7919 + i / 251) & 0xff);
    return s;
}

// A test server: fixed routes, run on its own thread, stopped by the destructor.
class TestServer {
public:
    // Sets up all routes before the listening thread starts, and returns only once the server is
    // running, so a test can send requests at once.
    TestServer() {
        body_ = Pattern(300000);
        srv_.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            // cpp-httplib answers a Range header of a whole-content reply with 206 itself.
            res.set_content(body_, "application/octet-stream");
        });
        // Sends the body without a length. The provider is called with the offset reached so far:
        // 36 pieces of 8192 bytes, one of 5088, then a call at offset 300000 that ends the reply.
        srv_.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body_.size()) {
                        sink.done();
                        return true;
                    }
                    size_t n = std::min<size_t>(8192, body_.size() - offset);
                    sink.write(body_.data() + offset, n);
                    return true;
                });
        });
        // The head isn't sent until the handler returns, so 2.5 seconds pass without a reply. That
        // is longer than both the 300 ms and the 1 s limits the tests set.
        srv_.Get("/slow-head", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("late", "text/plain");
        });
        // Announces 100000 bytes, sends 50000, then goes quiet for 1.5 seconds and breaks off. The
        // client gets a good head and a body that never completes.
        srv_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                100000, "application/octet-stream",
                [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                        return false;
                    }
                    std::string half(50000, 'x');
                    sink.write(half.data(), half.size());
                    return true;
                });
        });
        srv_.Get("/busy", [this](const httplib::Request&, httplib::Response& res) {
            int now = ++inFlight_;
            int seen = maxInFlight_.load();
            // Raises the maximum without a lock. When another handler changed it first, the failed
            // exchange reloads seen and the loop compares again, so a smaller count never replaces
            // a larger one.
            while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
            }
            // Holds the request long enough for others to overlap with it, otherwise the maximum
            // would say nothing about the limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            --inFlight_;
            res.set_content("ok", "text/plain");
        });
        srv_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/text");
        });
        srv_.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        // Keeps both the raw body and the decoded field, so a test can check the encoding on the
        // wire as well as what a server reads from it. They are written on a server thread, so
        // read them only after the request has finished.
        srv_.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            lastForm_ = req.body;
            lastName_ = req.get_param_value("name");
            res.set_content("posted", "text/plain");
        });
        srv_.set_keep_alive_timeout(1);  // so stopping does not wait for idle connections
        // Binding comes before the thread starts, so port_ is set before Url() can be used.
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes the listening call return; without it join() would wait forever. The thread has
    // to end before the members its handlers use are destroyed.
    ~TestServer() {
        srv_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string& Body() const { return body_; }
    int MaxInFlight() const { return maxInFlight_; }
    std::string lastForm_, lastName_;

private:
    httplib::Server srv_;
    std::thread thread_;
    int port_ = 0;
    // Filled before the server thread starts and only read after that, so handlers share it
    // without a lock.
    std::string body_;
    std::atomic<int> inFlight_{0}, maxInFlight_{0};
};

// A read of 0 bytes marks the end of the body. A failure comes out as an exception from Read, so a
// returned string is a body that ended normally.
std::string ReadAll(Response& r, size_t block = 16384) {
    std::string out;
    std::vector<char> buf(block);
    while (size_t n = r.Read(buf.data(), buf.size())) out.append(buf.data(), n);
    return out;
}

}  // namespace

TEST(NetThreaded, BlockingGetStreamsWholeBodiesAndRanges) {
    TestServer server;
    RequestOptions o;
    auto whole = HttpClient::Get(server.Url("/file"), o);
    EXPECT_EQ(whole->Status(), 200);
    EXPECT_EQ(whole->ContentLength(), int64_t(server.Body().size()));
    EXPECT_EQ(ReadAll(*whole, 1000), server.Body());
    EXPECT_EQ(whole->Read(nullptr, 0), 0u);

    // Starting at byte 123457 leaves 300000 - 123457 = 176543 bytes, and the length reported is
    // that of the part, not of the whole file.
    o.rangeFrom = 123457;
    auto tail = HttpClient::Get(server.Url("/file"), o);
    EXPECT_EQ(tail->Status(), 206);
    EXPECT_EQ(tail->ContentLength(), int64_t(server.Body().size() - 123457));
    EXPECT_EQ(ReadAll(*tail), server.Body().substr(123457));

    // No announced length: the body still arrives whole.
    auto chunked = HttpClient::Get(server.Url("/chunked"), RequestOptions{});
    EXPECT_EQ(chunked->ContentLength(), -1);
    EXPECT_EQ(ReadAll(*chunked), server.Body());

    long status = 0;
    // The redirect is followed, so the status is that of the final page, not the 3xx before it.
    EXPECT_EQ(HttpClient::GetText(server.Url("/redirect"), {}, &status), "hello");
    EXPECT_EQ(status, 200);
    // An HTTP error status is an ordinary response here; NetError is for requests that fail
    // without a usable one.
    EXPECT_EQ(HttpClient::Get(server.Url("/missing"), {})->Status(), 404);
}

TEST(NetThreaded, BlockingGetFailsOnTimeOutsCapsAndRefusals) {
    TestServer server;
    RequestOptions quick;
    quick.responseTimeoutMs = 300;
    EXPECT_THROW(HttpClient::Get(server.Url("/slow-head"), quick), NetError);

    RequestOptions stall;
    stall.readTimeoutMs = 300;
    // Get succeeds because the head arrives in time. The read timeout strikes later, inside
    // ReadAll, once the first half is used up.
    auto r = HttpClient::Get(server.Url("/stall"), stall);
    EXPECT_EQ(r->ContentLength(), 100000);
    EXPECT_THROW(ReadAll(*r), NetError);

    RequestOptions capped;
    capped.maxBytes = 1000;
    // Announced too large: refused at the head. Not announced: refused once it passes the cap.
    EXPECT_THROW(HttpClient::Get(server.Url("/file"), capped), NetError);
    // The exception may come from Get or from a later Read, so both are inside the try, and the
    // message is checked to be about the cap and not some other failure.
    try {
        auto chunked = HttpClient::Get(server.Url("/chunked"), capped);
        ReadAll(*chunked);
        ADD_FAILURE() << "a body over the cap was read whole";
    } catch (const NetError& e) {
        EXPECT_NE(std::string(e.what()).find("cap"), std::string::npos) << e.what();
    }

    EXPECT_THROW(HttpClient::Get(tavorix_test::ClosedUrl() + "x", {}), NetError);
    EXPECT_THROW(HttpClient::Get("ftp://127.0.0.1/x", {}), NetError);
}

TEST(NetThreaded, ConnectionLimitPerServerHoldsAcrossThreads) {
    TestServer server;
    // The limit is global, so the old value is put back once all threads have joined.
    int old = ConnectionLimitPerServer();
    SetConnectionLimitPerServer(2);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            RequestOptions o;
            // Far more than needed: six requests of 150 ms, two at a time, take about 450 ms.
            o.responseTimeoutMs = 20000;
            if (HttpClient::GetText(server.Url("/busy"), o) == "ok") ++ok;
        });
    for (auto& t : threads) t.join();
    SetConnectionLimitPerServer(old);
    EXPECT_EQ(ok, 6);
    EXPECT_GE(server.MaxInFlight(), 1);
    EXPECT_LE(server.MaxInFlight(), 2);
}

// A server key is the lower-case host with its port, 80 or 443 when the URL names none. User and
// password are dropped, IPv6 brackets stay, and a URL without a host gives an empty key. In the
// encoding a space becomes %20, not a plus, and é becomes its two UTF-8 bytes.
TEST(Net, ServerKeysAndFormEncoding) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"http://127.0.0.1:8765/a/b", "127.0.0.1:8765"},
        {"HTTP://Example.COM/x?y", "example.com:80"},
        {"https://cdn.example.com", "cdn.example.com:443"},
        {"http://user:pw@host:81/", "host:81"},
        {"http://[::1]:9000/p", "[::1]:9000"},
        {"file:///tmp/x", ""},
        {"http:///nohost", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerKey(c.url), c.key) << c.url;
    EXPECT_EQ(UrlEncode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
    EXPECT_EQ(EncodeForm({{"uid", "8888"}, {"na me", "x+y"}}), "uid=8888&na%20me=x%2By");
}

TEST(Net, ReachabilityOverrideAndVariable) {
    {
        testutil::ScopedEnv env("TAVORIX_NETWORK", "none");
        EXPECT_EQ(Reachability(), NetworkReachability::NotReachable);
        SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
        EXPECT_EQ(Reachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
        // Hands the decision back to the environment variable; a leftover override would win over
        // "wifi" below.
        SetReachabilityOverride(std::nullopt);
    }
    testutil::ScopedEnv env("TAVORIX_NETWORK", "wifi");
    EXPECT_EQ(Reachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
}

namespace {

// Has no behaviour of its own; a routine needs a component to be started on.
struct Host : Component {};

class NetRoutines : public ::testing::Test {
protected:
    void SetUp() override { World::Reset(); }
    void TearDown() override { World::Reset(); }
    // Runs frames until done() holds; the wall-clock bound only keeps a broken test from hanging.
    template <class F>
    static bool FramesUntil(F done) {
        // Returns done() once more at the end, so running out of time gives false and the caller's
        // assertion fails.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            World::Get().Frame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

// Filled in by Fetch through a plain pointer, so it has to outlive the routine.
struct Outcome {
    bool finished = false;
    std::thread::id resumedOn;
    std::string error, text;
    long status = 0;
    bool httpError = false, networkError = false;
    std::vector<float> progress;
};

// Takes the shared pointer by value, so the coroutine itself keeps the request alive while it
// waits. finished is set last because the tests poll it, and the other fields must be complete by
// then.
Routine Fetch(std::shared_ptr<WebRequest> req, Outcome* out) {
    co_await req->Send();
    out->resumedOn = std::this_thread::get_id();
    out->error = req->error();
    out->text = req->text();
    out->status = req->responseCode();
    out->httpError = req->isHttpError();
    out->networkError = req->isNetworkError();
    out->finished = true;
}

}  // namespace

TEST_F(NetRoutines, ThreadedRequestsResumeTheirRoutineOnTheMainThread) {
    TestServer server;
    auto* host = GameObject::Create("host")->AddComponent<Host>();

    Outcome got, missing, refused, posted;
    auto get = WebRequest::Get(server.Url("/file"));
    host->StartRoutine(Fetch(get, &got));
    host->StartRoutine(Fetch(WebRequest::Get(server.Url("/missing")), &missing));
    host->StartRoutine(Fetch(WebRequest::Get(tavorix_test::ClosedUrl() + "x"), &refused));
    host->StartRoutine(
        Fetch(WebRequest::PostForm(server.Url("/form"), {{"uid", "8888"}, {"name", "Zoë & co"}}),
              &posted));
    ASSERT_TRUE(FramesUntil([&] {
        // Samples progress once per check while the request is running; the sorted test below then
        // shows that it never went backwards.
        if (!get->isDone()) got.progress.push_back(get->downloadProgress());
        return got.finished && missing.finished && refused.finished && posted.finished;
    })) << got.finished
        << missing.finished << refused.finished << posted.finished;

    // The test's own thread runs the frames, so it is the main thread the routine has to come back
    // to.
    EXPECT_EQ(got.resumedOn, std::this_thread::get_id());
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.text, server.Body());
    EXPECT_TRUE(std::is_sorted(got.progress.begin(), got.progress.end()));
    EXPECT_EQ(get->downloadProgress(), 1.0f);
    EXPECT_EQ(get->downloadedBytes(), int64_t(server.Body().size()));

    // A 404 counts as an HTTP error and a refused connection as a network error; both still resume
    // the routine.
    EXPECT_EQ(missing.error, "HTTP 404");
    EXPECT_TRUE(missing.httpError);
    EXPECT_EQ(missing.status, 404);

    EXPECT_TRUE(refused.networkError);
    EXPECT_FALSE(refused.error.empty());

    EXPECT_EQ(posted.error, "");
    EXPECT_EQ(posted.text, "posted");
    // The & inside the name is sent as %26, or the server would take it for the start of another
    // field.
    EXPECT_EQ(server.lastForm_, "uid=8888&name=Zo%C3%AB%20%26%20co");
    EXPECT_EQ(server.lastName_, "Zoë & co");
}

TEST_F(NetRoutines, ThreadedAbortAndCapEndARequestWithAnError) {
    TestServer server;
    auto* host = GameObject::Create("host")->AddComponent<Host>();
    Outcome aborted, capped, timedOut;
    auto slow = WebRequest::Get(server.Url("/slow-head"));
    host->StartRoutine(Fetch(slow, &aborted));
    auto big = WebRequest::Get(server.Url("/chunked"));
    // Below the 8192 bytes of the first piece, so the cap is passed right at the start of a body
    // with no announced length.
    big->SetMaxBytes(5000);
    host->StartRoutine(Fetch(big, &capped));
    auto late = WebRequest::Get(server.Url("/slow-head"));
    late->SetTimeoutSeconds(1);
    host->StartRoutine(Fetch(late, &timedOut));
    // Aborts before any frame has run. The waiting routine must still resume, with "aborted" as
    // its error, or FramesUntil would run out of time.
    slow->Abort();
    ASSERT_TRUE(
        FramesUntil([&] { return aborted.finished && capped.finished && timedOut.finished; }));
    EXPECT_EQ(aborted.error, "aborted");
    EXPECT_TRUE(capped.networkError);
    EXPECT_NE(capped.error.find("cap"), std::string::npos) << capped.error;
    EXPECT_TRUE(timedOut.networkError);
}
