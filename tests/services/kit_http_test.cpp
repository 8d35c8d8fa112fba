// The kit's web client against a test server: the body cap, failed downloads that leave the
// cached file as it was, loopback without the environment's proxy, JSON posts with their headers,
// and answers of the async calls delivered on the main thread in a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/closed_port.h"
#include "kit_test_support.h"
#include "services/kit_http.h"
#include "web_test_server.h"

using namespace VintrelTools;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KitHttpThreadedTest : public kittest::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        web.server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("twelve bytes", "text/plain");
        });
        web.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(64 * 1024, 'x'), "application/octet-stream");
        });
        web.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        web.server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> l(mu);
            seenType = req.get_header_value("Content-Type");
            seenBody = req.body;
            res.set_content("{\"ok\":true}", "application/json");
        });
        web.server.Get("/who", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Authorization"), "text/plain");
        });
        web.Start();
    }
    void TearDown() override {
        KitHttp::WaitIdle();
        KitFixture::TearDown();
    }

    kittest::WebServer web;
    std::mutex mu;
    std::string seenType, seenBody;
};

TEST_F(KitHttpThreadedTest, AnswersAreCappedAndFailedDownloadsKeepTheCachedFile) {
    struct Case {
        const char* path;
        int64_t cap;
        bool ok;
        long status;
    };
    for (const Case& c : {Case{"/small", 12, true, 200}, Case{"/big", 1000, false, 0},
                          Case{"/missing", 1000, false, 404}}) {
        SCOPED_TRACE(c.path);
        const KitHttp::Result r = KitHttp::Get(web.Url(c.path), c.cap);
        EXPECT_EQ(r.ok(), c.ok) << r.error;
        if (c.status) {
            EXPECT_EQ(r.status, c.status);
        } else {
            EXPECT_NE(r.error.find("cap"), std::string::npos) << r.error;
            EXPECT_TRUE(r.body.empty());
        }
    }
    EXPECT_EQ(KitHttp::Get(web.Url("/small")).body, "twelve bytes");

    // A download that fails (over the cap, an error status, no server) leaves the old file whole
    // and nothing beside it.
    const fs::path target = dataDir / "cached.bytes";
    std::ofstream(target) << "old picture";
    std::string error;
    EXPECT_FALSE(KitHttp::Download(web.Url("/big"), target.string(), error, 1000));
    EXPECT_NE(error.find("cap"), std::string::npos) << error;
    EXPECT_FALSE(KitHttp::Download(web.Url("/missing"), target.string(), error));
    EXPECT_EQ(error, "HTTP 404");
    EXPECT_FALSE(KitHttp::Download(tavorix_test::ClosedUrl() + "none", target.string(), error));
    EXPECT_EQ(ReadAll(target), "old picture");
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    // One that works replaces it.
    ASSERT_TRUE(KitHttp::Download(web.Url("/big"), target.string(), error)) << error;
    EXPECT_EQ(fs::file_size(target), 64u * 1024u);
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(KitHttpThreadedTest, LoopbackIgnoresTheProxyAndPostsCarryTheirHeaders) {
    // A proxy that is not there: a request that went through it would fail.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* n : names)
        if (const char* v = std::getenv(n)) saved.emplace_back(n, v);
    for (const char* n : names) ::unsetenv(n);
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    const KitHttp::Result got = KitHttp::Get(web.Url("/who"), KitHttp::kDefaultMaxBytes, 4000,
                                             {"Authorization: Bearer abc"});
    const KitHttp::Result posted = KitHttp::PostJson(web.Url("/echo"), "{\"n\":1}");
    ::unsetenv("http_proxy");
    for (auto& [n, v] : saved) ::setenv(n.c_str(), v.c_str(), 1);

    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.body, "Bearer abc");
    ASSERT_TRUE(posted.ok()) << posted.error;
    EXPECT_EQ(posted.body, "{\"ok\":true}");
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(seenType, "application/json");
    EXPECT_EQ(seenBody, "{\"n\":1}");
}

TEST_F(KitHttpThreadedTest, AsyncAnswersArriveOnTheMainThreadInAFrame) {
    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> seen;
    bool onMain = true;
    KitHttp::GetAsync(web.Url("/small"), [&](const KitHttp::Result& r) {
        onMain = onMain && std::this_thread::get_id() == main;
        seen.push_back("get " + r.body);
    });
    const std::string target = (dataDir / "a.bytes").string();
    KitHttp::DownloadAsync(web.Url("/missing"), target, [&](bool ok) {
        onMain = onMain && std::this_thread::get_id() == main;
        seen.push_back(ok ? "download ok" : "download failed");
    });
    KitHttp::PostJsonAsync(web.Url("/echo"), "{}", [&](const KitHttp::Result& r) {
        onMain = onMain && std::this_thread::get_id() == main;
        seen.push_back("post " + std::to_string(r.status));
    });
    KitHttp::WaitIdle();
    // Done on the worker, but nothing reached the game before a frame ran the queue.
    EXPECT_TRUE(seen.empty());
    Run(0.05);
    EXPECT_EQ(seen, (std::vector<std::string>{"get twelve bytes", "download failed", "post 200"}));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(KitHttpThreadedTest, AStoppingWorkerDropsTheRequestsNotBegunAndStillRunsItsOwnWork) {
    std::atomic<int> hits{0};
    web.server.Get("/count", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("x", "text/plain");
    });
    std::atomic<bool> release{false}, ranOwn{false};
    KitHttp::RunOnWorker([&] {
        while (!release) std::this_thread::yield();
    });
    int answers = 0;
    for (int i = 0; i < 3; ++i) KitHttp::GetAsync(web.Url("/count"), [&](auto&) { ++answers; });
    KitHttp::DownloadAsync(web.Url("/count"), (dataDir / "d.bin").string(),
                           [&](bool) { ++answers; });
    KitHttp::RunOnWorker([&] { ranOwn = true; });
    ASSERT_EQ(KitHttp::Pending(), 6u);
    std::thread stopper([] { KitHttp::StopWorker(); });
    // The four web requests leave the queue at once; the blocked job and the own work stay.
    // (Waited for at most 10 s, so that a worker that keeps them fails here instead of hanging.)
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (KitHttp::Pending() != 2 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    const size_t left = KitHttp::Pending();
    release = true;
    stopper.join();
    EXPECT_EQ(left, 2u);
    EXPECT_TRUE(ranOwn);
    EXPECT_EQ(KitHttp::Pending(), 0u);
    Run(0.05);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(fs::exists(dataDir / "d.bin"));
    // A later request starts the worker again.
    KitHttp::GetAsync(web.Url("/count"), [&](auto&) { ++answers; });
    KitHttp::WaitIdle();
    Run(0.05);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(answers, 1);
}

}  // namespace
