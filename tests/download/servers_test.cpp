// The downloader against the real servers a deployment uses: our content server (with its fault
// mode) and Debian's nginx serving the same tree, both started here on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>

#include "download/download_mgr.h"
#include "download_support.h"
#include "engine/core/world.h"
#include "engine/file_utils.h"
#include "engine/net/reachability.h"

using namespace tavorix;
using namespace delivery_test;
using VintrelTools::MD5Utils;

namespace {

// Downloads the same built songs through different servers and compares what arrives with the
// files in this tree. A test starts a server on the tree, queues units whose callbacks count into
// Result objects, and then runs frames together with the manager's Update until the counts it
// waits for appear. The Result objects and temporary folders must outlive the downloads that use
// them.
const std::string kTree = std::string(TAVORIX_TEST_BUILD_DIR) + "/content-server";
const char* kSongs[] = {"Cobalt Hearts", "Copper Moon", "Ember Parade"};

struct Result {
    int completes = 0, errors = 0;
    std::string message;
};

class Servers : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp leaves out the test body, but TearDown still runs, so it has to cope
        // with a setup that stopped here.
        if (!fs::exists(kTree + "/TavorixColor/music")) GTEST_SKIP() << "no built content";
        engine::World::Reset();
        // Fixes the reported network state, so the outcome does not depend on the machine's own
        // connection.
        engine::net::SetReachabilityOverride(
            engine::net::NetworkReachability::ReachableViaLocalAreaNetwork);
    }
    void TearDown() override {
        // Downloads are stopped first, while the network override and the world they ran under are
        // still in place.
        DownloadMgr::Instance().Shutdown();
        engine::net::SetReachabilityOverride(std::nullopt);
        engine::World::Reset();
    }
    static std::string Music(const char* song) {
        return std::string("TavorixColor/music/") + song + ".mp3";
    }
    DownloadUnitPtr Queue(const std::string& url, const std::string& path, const std::string& md5,
                          Result* r, bool replace = false) {
        auto u =
            std::make_shared<DownloadUnit>(fs::path(path).filename().string(), url, path, 0, md5);
        u->replaceExisting = replace;  // read by the worker: set before queueing
        DownloadMgr::Instance().DownloadAsync(u);
        u->completeFun = [r](DownloadUnit&) { ++r->completes; };
        u->errorFun = [r](DownloadUnit&, const std::string& m) {
            ++r->errors;
            r->message = m;
        };
        return u;
    }
    // FramesUntil knows nothing of the manager, so Update is called here on each check, ahead of
    // done().
    static bool Until(const std::function<bool()>& done) {
        return FramesUntil([&] {
            DownloadMgr::Instance().Update();
            return done();
        });
    }
    BackoffClock backoff;  // retries wait out their back-off in frames, not real time
    // Whole files with their checksums; a partial file resumed; a wrong checksum reported.
    void FetchResumeAndCheck(const std::function<std::string(const std::string&)>& url) {
        TempDir dir;
        std::vector<Result> results(std::size(kSongs));
        for (size_t i = 0; i < std::size(kSongs); ++i) {
            std::string served = kTree + "/" + Music(kSongs[i]);
            // Only the first song starts from a partial file, holding its true first 100000 bytes.
            // A resume that joined at any other offset would fail both the checksum and the byte
            // comparison.
            if (i == 0)
                dir.Write(std::string(kSongs[i]) + ".mp3.temp", ReadFile(served).substr(0, 100000));
            Queue(url(Music(kSongs[i])), dir / (std::string(kSongs[i]) + ".mp3"),
                  MD5Utils::GetMD5HashFromFile(served), &results[i]);
        }
        Result wrong;
        // The digest has the right length but is not the song's, so the transfer itself can
        // succeed and only the check fails. A separate target name keeps it clear of the good copy
        // of the same song.
        Queue(url(Music(kSongs[0])), dir / "wrong.mp3", std::string(32, '0'), &wrong);
        // A song that ends in an error never satisfies this, so the wait runs into its time bound
        // and the assertion fails.
        ASSERT_TRUE(Until([&] {
            bool all = wrong.errors > 0;
            for (const auto& r : results) all &= r.completes > 0;
            return all;
        }));
        for (size_t i = 0; i < std::size(kSongs); ++i)
            EXPECT_EQ(ReadFile(dir / (std::string(kSongs[i]) + ".mp3")),
                      ReadFile(kTree + "/" + Music(kSongs[i])))
                << kSongs[i];
        // The trailing space is part of the message.
        EXPECT_EQ(wrong.message, "Check MD5 Error ");
        EXPECT_FALSE(fs::exists(dir / "wrong.mp3"));
    }
};

}  // namespace

TEST_F(Servers, ThreadedContentServerFilesResumeAndChecksums) {
    ContentServer server(kTree);
    FetchResumeAndCheck([&](const std::string& p) { return server.Url(p); });
}

TEST_F(Servers, ThreadedNginxServesTheSameTreeToTheDownloader) {
    if (!Nginx::Installed()) GTEST_SKIP() << "nginx is not installed";
    Nginx nginx(kTree);
    // Missing nginx skips the test, but an installed one that does not start is a failure and
    // prints its reason.
    ASSERT_TRUE(nginx.Running()) << nginx.Failure();
    FetchResumeAndCheck([&](const std::string& p) { return nginx.Url(p); });
}

TEST_F(Servers, ThreadedTransfersCutOverAndOverResumeToIdenticalFiles) {
    ContentServer server(kTree, {"--fail-every", "2"});
    TempDir dir;
    std::vector<Result> results(std::size(kSongs));
    // The units get no checksum to compare with, so the digests compared at the end are what would
    // reveal a badly joined file.
    for (size_t i = 0; i < std::size(kSongs); ++i)
        Queue(server.Url(Music(kSongs[i])), dir / (std::string(kSongs[i]) + ".mp3"), "",
              &results[i]);
    ASSERT_TRUE(Until([&] {
        for (const auto& r : results)
            if (r.completes == 0) return false;
        return true;
    }));
    for (size_t i = 0; i < std::size(kSongs); ++i)
        EXPECT_EQ(MD5Utils::GetMD5HashFromFile(dir / (std::string(kSongs[i]) + ".mp3")),
                  MD5Utils::GetMD5HashFromFile(kTree + "/" + Music(kSongs[i])))
            << kSongs[i];
}

TEST_F(Servers, ThreadedWrongLengthsAndServerErrorsNeverReplaceAFile) {
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        // An empty start matches every message, so the wrong-length case requires an error but
        // leaves its wording open.
        std::string messageStart;
    } cases[] = {
        {"announced length is half the body", {"--wrong-length"}, ""},
        {"server error",
         {"--status", "500", "/TavorixColor/music"},
         "Request File Length Error HTTP 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContentServer server(kTree, c.flags);
        TempDir dir;
        // The target already exists and the unit is queued with replace on, so the old content
        // surviving shows that a failed download did not touch it.
        std::string path = dir.Write("song.mp3", "good copy");
        Result r;
        Queue(server.Url(Music(kSongs[1])), path,
              MD5Utils::GetMD5HashFromFile(kTree + "/" + Music(kSongs[1])), &r, true);
        ASSERT_TRUE(Until([&] { return r.errors > 0; }));
        EXPECT_EQ(r.completes, 0);
        // rfind with position 0 can only match at the start, so 0 means the message begins with
        // the expected text.
        EXPECT_EQ(r.message.rfind(c.messageStart, 0), 0u) << r.message;
        EXPECT_EQ(ReadFile(path), "good copy");
        // The server, the folder and r belong to this pass of the loop, and the unit's callbacks
        // point at r, so the downloads are ended before these go away.
        DownloadMgr::Instance().Shutdown();
    }
}
