// The HTTP layer in process: routing, decoding, body caps, delayed answers and the deadlines
// that keep slow clients from holding the server.
#include "app/http/http_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>
#include <vector>

#include "servers/server_support.h"

namespace {

using namespace tavorix;
using servers_test::Get;
using servers_test::Post;
using servers_test::Reply;
using servers_test::Send;

// A plus sign becomes a space only when the second argument asks for form rules; in a path it
// stays a plus. A malformed escape gives no value at all, and is neither copied through nor
// dropped.
TEST(HttpDecoding, PercentDecodingAndForms) {
    EXPECT_EQ(http::PercentDecode("/a%20b/%2e%2E", false), "/a b/..");
    EXPECT_EQ(http::PercentDecode("a+b", false), "a+b");
    EXPECT_EQ(http::PercentDecode("a+b", true), "a b");
    EXPECT_EQ(http::PercentDecode("%00", false), std::string(1, '\0'));
    for (const char* bad : {"%", "%4", "%G1", "abc%2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(http::PercentDecode(bad, false));
    }
    // Covers the edge cases of a form: an escaped plus stays a plus, the first of two equal names
    // wins, a name without "=" has an empty value, and the empty piece between two ampersands does
    // no harm.
    const auto form = http::ParseForm("imei=a%2Bb&x=1&x=2&empty=&flag&&n=%C3%A9");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->at("imei"), "a+b");
    EXPECT_EQ(form->at("x"), "1");
    EXPECT_EQ(form->at("empty"), "");
    EXPECT_EQ(form->at("flag"), "");
    EXPECT_EQ(form->at("n"), "\xC3\xA9");
    EXPECT_FALSE(http::ParseForm("a=%zz"));
    // A space is written as %20 and not as a plus, so the result decodes the same under path and
    // form rules.
    EXPECT_EQ(http::PercentEncode("a b/é+"), "a%20b%2F%C3%A9%2B");
}

class HttpServerThreaded : public ::testing::Test {
protected:
    // 24 MiB, far more than the receive buffers the send-deadline test asks for, so the server
    // cannot hand over the whole answer unless the client keeps reading.
    static constexpr size_t kBigBytes = 24u << 20;
    // Each test calls this itself, after setting the limits it needs. All routes are registered
    // before the server starts, and the port is known only afterwards.
    void Start(http::Server::Options o = {}) {
        o.accessLog = false;
        server_ = std::make_unique<http::Server>(o);
        // Echoes path, query value and header, with "-" for what is missing: "/echo?q=a%20b" with
        // "X-Test: yes" gives "/echo|a b|yes". The lower-case lookup also shows that header names
        // match in any case.
        server_->Route("GET", "/echo", [](const http::Request& r) {
            return http::Text(200, r.path + "|" + (r.query.count("q") ? r.query.at("q") : "-") +
                                       "|" + std::string(r.Header("x-test").value_or("-")));
        });
        server_->Route("POST", "/echo", [](const http::Request& r) {
            return http::Text(200, "posted " + std::to_string(r.body.size()));
        });
        server_->RoutePrefix("GET", "/files/", [](const http::Request& r) {
            return http::Text(200, "file " + r.path);
        });
        server_->Route("GET", "/slow", [](const http::Request&) {
            http::Response r = http::Text(200, "late");
            // The handler returns at once and leaves the waiting to the server; sleeping here
            // would occupy the thread.
            r.delayMs = 1500;
            return r;
        });
        server_->Route("GET", "/big", [](const http::Request&) {
            return http::Text(200, std::string(kBigBytes, 'z'));
        });
        // The return type has to be spelled out: a lambda that only throws would otherwise be
        // deduced to return void.
        server_->Route("GET", "/throws", [](const http::Request&) -> http::Response {
            throw std::runtime_error("boom");
        });
        server_->Start();
        ASSERT_GT(server_->Port(), 0);
    }
    int Port() const { return server_->Port(); }
    std::unique_ptr<http::Server> server_;
};

TEST_F(HttpServerThreaded, RoutesByMethodAndPath) {
    Start();
    auto r = Get(Port(), "/echo?q=a%20b", "X-Test: yes\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "/echo|a b|yes");
    EXPECT_EQ(Get(Port(), "/files/x/y.json").body, "file /files/x/y.json");
    EXPECT_EQ(Get(Port(), "/nothing").status, 404);
    // An exception in a handler costs only that request a 500; the requests after it are still
    // served.
    EXPECT_EQ(Get(Port(), "/throws").status, 500);
    EXPECT_EQ(Get(Port(), "/echo?q=%zz").status, 400);
    r = Send(Port(), "DELETE /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 405);
    EXPECT_NE(r.headers["allow"].find("GET"), std::string::npos);
    // HEAD gets the GET route's length without its body.
    r = Send(Port(), "HEAD /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    // The body a GET would have had is "/echo|-|-", so the announced length is 9 although no body
    // follows.
    EXPECT_EQ(r.headers["content-length"], std::to_string(std::string("/echo|-|-").size()));
    EXPECT_EQ(r.body, "");
}

TEST_F(HttpServerThreaded, BodiesOverTheCapAreRefused) {
    http::Server::Options o;
    o.maxBodyBytes = 1000;
    Start(o);
    // The cap itself is still allowed: 1000 bytes pass and 1001 are refused.
    EXPECT_EQ(Post(Port(), "/echo", std::string(1000, 'a')).body, "posted 1000");
    EXPECT_EQ(Post(Port(), "/echo", std::string(1001, 'a')).status, 413);
    // Chunked, so the length is only known as it arrives: the connection is dropped.
    std::string chunked =
        "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n";
    // Chunk sizes are hexadecimal, so "200" announces 512 bytes. Three chunks make 1536, and the
    // cap of 1000 is passed within the second.
    for (int i = 0; i < 3; ++i) chunked += "200\r\n" + std::string(512, 'b') + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_NE(Send(Port(), chunked).status, 200);
}

// If a head allows two readings of where its body ends, two programs on the same connection may
// disagree on where the next request starts. Equal repeated lengths leave no doubt and are
// accepted; differing lengths, or a length together with chunked, get 400 in either order.
TEST_F(HttpServerThreaded, AHeadThatGivesTwoBodyLengthsIsRefused) {
    Start();
    const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    struct Case {
        const char* what;
        std::string framing;
        int status;
    };
    const Case cases[] = {
        {"one length", "Content-Length: 5\r\n", 200},
        {"the same length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", 200},
        {"two lengths", "Content-Length: 5\r\nContent-Length: 50\r\n", 400},
        {"two lengths in one header", "Content-Length: 5, 50\r\n", 400},
        {"chunked beside a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400},
        {"a length beside chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = Send(Port(), head + c.framing + "\r\nhello", 10);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.body, "posted 5");
        }
    }
}

TEST_F(HttpServerThreaded, AReaderThatTakesNothingIsDroppedAtTheSendDeadline) {
    http::Server::Options o;
    o.sendTimeoutSeconds = 1;
    // Long enough that the idle limit cannot be what closes the connection; only the one-second
    // send deadline can.
    o.idleTimeoutSeconds = 60;
    Start(o);
    auto ask = [&](int rcvbuf) {
        const int fd = servers_test::Connect(Port(), 30);
        // A fixed receive buffer bounds what the kernel takes in on the client's behalf. Once it
        // is full, the server's writes stall until the test reads.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        const std::string req = "GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        EXPECT_GT(send(fd, req.data(), req.size(), MSG_NOSIGNAL), 0);
        return fd;
    };
    // Reads to the end, resting `pauseMs` after each of the first `pauses` reads.
    auto readAll = [](int fd, int pauseMs, int pauses) {
        size_t got = 0;
        std::vector<char> buf(512 * 1024);
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0) {
            got += size_t(n);
            if (pauses-- > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        close(fd);
        return got;
    };
    // Takes nothing for three seconds: cut, with most of the answer never sent.
    const int stalled = ask(4096);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // What was already in the buffers can still be read, so the count is compared with the full
    // size and not with zero.
    EXPECT_LT(readAll(stalled, 0, 0), kBigBytes);
    // Takes a little every 0.4 s for 2.4 s, longer than the deadline: every read is progress,
    // and the whole answer comes.
    const int steady = ask(1 << 20);
    // Strictly greater, because the count includes the response head on top of the body.
    EXPECT_GT(readAll(steady, 400, 6), kBigBytes);
}

TEST_F(HttpServerThreaded, ADelayedAnswerHoldsNoThread) {
    http::Server::Options o;
    o.threads = 1;
    Start(o);
    std::atomic<bool> slowDone{false};
    auto slow = std::async(std::launch::async, [&] {
        auto r = Get(Port(), "/slow");
        slowDone = true;
        return r;
    });
    // With one thread, a delay that slept on it would hold this answer until the slow one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Get(Port(), "/echo").status, 200);
    // Still false well inside the 1500 ms delay, which proves that the quick answer overtook the
    // slow one.
    EXPECT_FALSE(slowDone);
    EXPECT_EQ(slow.get().body, "late");
}

TEST_F(HttpServerThreaded, SlowClientsAreDroppedAtTheirDeadline) {
    http::Server::Options o;
    o.headerTimeoutSeconds = 1;
    o.bodyTimeoutSeconds = 1;
    o.idleTimeoutSeconds = 60;
    Start(o);
    // A head trickled one line at a time, and a body that never comes.
    const int head = servers_test::Connect(Port(), 30);
    const int body = servers_test::Connect(Port(), 30);
    ASSERT_GE(head, 0);
    ASSERT_GE(body, 0);
    const std::string start = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n";
    ASSERT_GT(send(body, start.data(), start.size(), MSG_NOSIGNAL), 0);
    ASSERT_GT(send(head, "GET /echo HTTP/1.1\r\n", 20, MSG_NOSIGNAL), 0);
    bool headDropped = false;
    // A new header line every 100 ms means the client is never silent for long, so only a deadline
    // on the whole head can end this. Writing to a closed connection may succeed once before it
    // fails, hence the loop, which gives up after about 20 seconds. MSG_NOSIGNAL turns the failure
    // into an error code where SIGPIPE would kill the test.
    for (int i = 0; i < 200 && !headDropped; ++i) {
        headDropped = send(head, "X-A: b\r\n", 8, MSG_NOSIGNAL) < 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(headDropped);
    char c;
    const ssize_t n = read(body, &c, 1);  // closed, not answered (a time-out fails here)
    // An orderly close reads as 0 and an abrupt one as ECONNRESET; either shows that the server
    // ended the connection.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
    close(head);
    close(body);
    EXPECT_EQ(Get(Port(), "/echo").status, 200);
}

TEST_F(HttpServerThreaded, ConnectionsPastTheLimitAreClosedAtOnce) {
    http::Server::Options o;
    // The first two connections send nothing and use up the limit just by being open.
    o.maxConnections = 2;
    o.threads = 1;
    Start(o);
    const int a = servers_test::Connect(Port(), 30);
    const int b = servers_test::Connect(Port(), 30);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The third waits unanswered in the listen queue while the two are open ...
    const int c = servers_test::Connect(Port(), 30);
    ASSERT_GE(c, 0);
    const std::string req = "GET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_GT(send(c, req.data(), req.size(), MSG_NOSIGNAL), 0);
    pollfd p{c, POLLIN, 0};
    // A result of 0 means that neither data nor a close arrived within half a second, since a
    // closed connection would also count as readable. The third client is left waiting, not turned
    // away.
    EXPECT_EQ(poll(&p, 1, 500), 0);
    // ... and is served once they are gone.
    close(a);
    close(b);
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = read(c, buf, sizeof buf)) > 0) raw.append(buf, static_cast<size_t>(n));
    close(c);
    EXPECT_NE(raw.find("/echo|-|-"), std::string::npos) << raw;
}

}  // namespace
