// The threaded downloader against a file server in this process whose faults each test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "download/download_mgr.h"
#include "download_support.h"
#include "engine/core/world.h"
#include "engine/file_utils.h"
#include "engine/net/reachability.h"
#include "engine/settings.h"
#include "engine/test_support.h"

using namespace tavorix;
using namespace delivery_test;
using VintrelTools::MD5Utils;

namespace {

// What the callbacks of one job saw, all on the main thread.
struct Seen {
    int completes = 0, errors = 0;
    std::vector<std::string> messages;
    std::vector<std::pair<int64_t, int64_t>> progress;
    bool offMainThread = false;
};

DownloadUnitPtr Job(const std::string& name, const std::string& url, const std::string& path,
                    Seen* seen, int64_t size = 0, const std::string& md5 = "",
                    bool replace = false) {
    auto u = std::make_shared<DownloadUnit>(name, url, path, size, md5);
    u->replaceExisting = replace;  // read by the worker: set before queueing
    DownloadMgr::Instance().DownloadAsync(u);
    auto main = std::this_thread::get_id();
    u->completeFun = [seen, main](DownloadUnit&) {
        ++seen->completes;
        seen->offMainThread |= std::this_thread::get_id() != main;
    };
    u->errorFun = [seen, main](DownloadUnit&, const std::string& m) {
        ++seen->errors;
        seen->messages.push_back(m);
        seen->offMainThread |= std::this_thread::get_id() != main;
    };
    u->progressFun = [seen](DownloadUnit&, int64_t done, int64_t total) {
        seen->progress.emplace_back(done, total);
    };
    return u;
}

class DownloadMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::net::SetReachabilityOverride(
            engine::net::NetworkReachability::ReachableViaLocalAreaNetwork);
        server.Put("/song.mp3", Pattern(300000));
    }
    void TearDown() override {
        DownloadMgr::Instance().Shutdown();
        DownloadMgr::SetMaxFileBytes(int64_t(512) << 20);
        engine::net::SetReachabilityOverride(std::nullopt);
        engine::World::Reset();
    }
    static bool Until(const std::function<bool()>& done) {
        return FramesUntil([&] {
            DownloadMgr::Instance().Update();
            return done();
        });
    }
    static void UpdateFrames(int n) {
        for (int i = 0; i < n; ++i) {
            DownloadMgr::Instance().Update();
            Frames(1);
        }
    }
    BackoffClock clock;  // retries wait out their back-off in frames, not real time
    FileServer server;
    TempDir dir;
};

}  // namespace

// The size comes from a HEAD, and a second job for the same file rides on the first one's
// transfer: the file's bytes are served once for both.
TEST_F(DownloadMgrTest, ThreadedTwoJobsForOneFileShareOneTransferSizedByAHead) {
    server.blockDelayMs = 2;  // the second job comes while the first is still fetching
    Seen first, second;
    const std::string path = dir / "song.mp3";
    Job("song", server.Url("/song.mp3"), path, &first);
    Job("song again", server.Url("/song.mp3"), path, &second);
    ASSERT_TRUE(Until([&] { return first.completes > 0 && second.completes > 0; }));
    EXPECT_EQ(ReadFile(path), Pattern(300000));
    EXPECT_EQ(server.bytesServed.load(), 300000);
    std::vector<std::string> methods;
    for (const auto& r : server.Requests()) methods.push_back(r.method + " " + r.range);
    EXPECT_EQ(methods, (std::vector<std::string>{"HEAD ", "GET "}));
    EXPECT_FALSE(second.progress.empty());
}

// Servers that answer no HEAD size: the size comes from a one-byte range, or, where ranges are
// ignored too, from the head of a GET dropped before its body.
TEST_F(DownloadMgrTest, ThreadedWithoutAHeadSizeARangeProbeOrTheOldWayGivesIt) {
    struct Case {
        const char* name;
        bool ignoreRanges;
        int64_t mostServed;  // the whole file once, plus what a dropped GET may have sent
    } cases[] = {{"range probe", false, 300000 + 1}, {"ranges ignored", true, 2 * 300000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.ignoreRanges = c.ignoreRanges;
        server.refuseHead = true;
        server.bytesServed = 0;
        const std::string path = dir / (std::string(c.name) + ".mp3");
        Seen seen;
        Job(c.name, server.Url("/song.mp3"), path, &seen);
        ASSERT_TRUE(Until([&] { return seen.completes > 0; }));
        EXPECT_EQ(ReadFile(path), Pattern(300000));
        EXPECT_LE(server.bytesServed.load(), c.mostServed);
        DownloadMgr::Instance().Shutdown();
    }
}

// A list server answering 503 for a minute: the job keeps trying, but at a pace that grows
// (about 10 requests in the minute, not one a frame), and once the server is back it gets the
// list within the cap of the back-off.
TEST_F(DownloadMgrTest, ThreadedAFailingServerIsAskedABoundedNumberOfTimesAndThenRecovers) {
    const std::string list = Pattern(15000, 3);
    server.Put("/conf/SongList_v2.json", list);
    BackoffClock::SetStep(0.1);  // a frame is a tenth of a second of back-off time
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("jitter seed " + std::to_string(seed));
        engine::net::Backoff::SeedJitter(seed);
        server.forceStatus = 503;
        const int before = server.RequestCount("/conf/SongList_v2.json");
        const std::string path = dir / ("list" + std::to_string(seed) + ".json");
        Seen seen;
        Job("songlist", server.Url("/conf/SongList_v2.json"), path, &seen, 0,
            MD5Utils::GetMD5HashFromString(list), true);
        const double start = BackoffClock::Now();
        FramesUntil([&] {
            DownloadMgr::Instance().Update();
            return BackoffClock::Now() - start >= 60.0;
        });
        const int inTheMinute = server.RequestCount("/conf/SongList_v2.json") - before;
        std::printf("jitter seed %u: %d requests in the minute of 503\n", unsigned(seed),
                    inTheMinute);
        EXPECT_GE(inTheMinute, 3);
        EXPECT_LE(inTheMinute, 12);
        EXPECT_EQ(seen.completes, 0);
        server.forceStatus = 0;
        const double back = BackoffClock::Now();
        ASSERT_TRUE(Until([&] { return seen.completes > 0; }));
        EXPECT_LE(BackoffClock::Now() - back, engine::net::Backoff::kCapSeconds + 1.0);
        EXPECT_EQ(ReadFile(path), list);
        DownloadMgr::Instance().Shutdown();
    }
}

// A served list that never matches its checksum (a stale copy) is fetched a few times in a
// start and then left, with one error line and one error callback.
TEST_F(DownloadMgrTest, ThreadedAChecksumThatNeverMatchesIsGivenUpAfterAFewAttempts) {
    server.Put("/stale.json", Pattern(15000, 9));
    testutil::LogCapture log;
    Seen seen;
    auto unit = std::make_shared<DownloadUnit>("songlist", server.Url("/stale.json"),
                                               dir / "list.json", 0, std::string(32, 'a'));
    unit->replaceExisting = true;
    unit->maxChecksumFailures = 3;
    DownloadMgr::Instance().DownloadAsync(unit);
    unit->errorFun = [&](DownloadUnit&, const std::string& m) {
        ++seen.errors;
        seen.messages.push_back(m);
    };
    ASSERT_TRUE(Until([&] { return seen.errors > 0; }));
    // Ten minutes more of frames ask nothing more.
    const int asked = server.RequestCount("/stale.json");
    BackoffClock::Advance(600);
    UpdateFrames(30);
    EXPECT_EQ(server.RequestCount("/stale.json"), asked);
    // One size request, then two body fetches in each of the three attempts.
    EXPECT_EQ(asked, 1 + 3 * 2);
    EXPECT_EQ(seen.errors, 1);
    EXPECT_EQ(seen.messages[0], "Check MD5 Error ");
    EXPECT_EQ(DownloadMgr::Instance().ReadyCount(), 0u);
    int givenUpLines = 0;
    for (const std::string& line : log.Errors())
        givenUpLines += line.find("given up until the next start") != std::string::npos;
    EXPECT_EQ(givenUpLines, 1);
    EXPECT_FALSE(fs::exists(dir / "list.json"));
}

TEST_F(DownloadMgrTest, ThreadedWholeFileWithAskedSizeAndChecksumCompletesOnTheMainThread) {
    const std::string body = Pattern(300000);
    Seen seen;
    std::string path = dir / "songs/song.mp3";
    Job("song", server.Url("/song.mp3"), path, &seen, 0, MD5Utils::GetMD5HashFromString(body));
    ASSERT_TRUE(Until([&] { return seen.completes > 0; }));
    UpdateFrames(5);
    EXPECT_EQ(seen.completes, 1);
    EXPECT_EQ(seen.errors, 0);
    EXPECT_FALSE(seen.offMainThread);
    EXPECT_EQ(ReadFile(path), body);
    EXPECT_FALSE(fs::exists(path + ".temp"));
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress.back(), std::make_pair(int64_t(body.size()), int64_t(body.size())));
    // One request for the size, one for the body.
    EXPECT_EQ(server.RequestCount("/song.mp3"), 2);
}

TEST_F(DownloadMgrTest, ThreadedFilesAlreadyThereNeedNoTransfer) {
    const std::string body = Pattern(300000);
    const std::string md5 = MD5Utils::GetMD5HashFromString(body);
    // savePath present, size given: done without a request (its checksum still tested).
    std::string present = dir.Write("a.mp3", body);
    // A partial file of exactly the size: moved into place without a request.
    std::string partial = dir / "b.mp3";
    dir.Write("b.mp3.temp", body);
    // savePath present, size unknown: only the size is asked.
    std::string sizeOnly = dir.Write("c.mp3", body);
    Seen a, b, c;
    Job("a", server.Url("/song.mp3"), present, &a, int64_t(body.size()), md5);
    Job("b", server.Url("/song.mp3"), partial, &b, int64_t(body.size()), md5);
    ASSERT_TRUE(Until([&] { return a.completes && b.completes; }));
    EXPECT_EQ(server.RequestCount("/song.mp3"), 0);
    EXPECT_EQ(ReadFile(partial), body);
    EXPECT_FALSE(fs::exists(partial + ".temp"));

    Job("c", server.Url("/song.mp3"), sizeOnly, &c);
    ASSERT_TRUE(Until([&] { return c.completes > 0; }));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].range, "");
}

TEST_F(DownloadMgrTest, ThreadedPartialFileAsksOnlyForTheMissingRange) {
    const std::string body = Pattern(300000);
    std::string path = dir / "song.mp3";
    dir.Write("song.mp3.temp", body.substr(0, 123457));
    Seen seen;
    Job("song", server.Url("/song.mp3"), path, &seen, int64_t(body.size()));
    ASSERT_TRUE(Until([&] { return seen.completes > 0; }));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].range, "bytes=123457-");
    EXPECT_EQ(ReadFile(path), body);
}

TEST_F(DownloadMgrTest, ThreadedCutTransfersResumeToAnIdenticalFile) {
    const std::string body = Pattern(300000);
    struct Case {
        const char* name;
        bool ignoreRanges;
    } cases[] = {{"ranges honoured", false}, {"ranges ignored", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.ignoreRanges = c.ignoreRanges;
        server.cutEvery = 2;  // every other request is cut after half its bytes
        std::string path = dir / (std::string(c.name) + ".mp3");
        Seen seen;
        Job(c.name, server.Url("/song.mp3"), path, &seen, 0, MD5Utils::GetMD5HashFromString(body));
        ASSERT_TRUE(Until([&] { return seen.completes > 0; }));
        EXPECT_EQ(ReadFile(path), body);
        EXPECT_EQ(seen.errors, 0);  // two failed attempts at most: no error callback yet
        bool askedRange = false;
        for (const auto& r : server.Requests()) askedRange |= !r.range.empty();
        EXPECT_TRUE(askedRange) << server.Requests().size();
        DownloadMgr::Instance().Shutdown();
    }
}

TEST_F(DownloadMgrTest, ThreadedFailuresReportOnTheThirdAttemptOnly) {
    server.Put("/bad.mp3", Pattern(50000, 7));
    struct Case {
        const char* name;
        std::string url, md5, message;
    } cases[] = {
        {"missing file", server.Url("/none.mp3"), "", "Request File Length Error HTTP 404"},
        {"wrong checksum", server.Url("/bad.mp3"), std::string(32, 'a'), "Check MD5 Error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / (std::string(c.name) + ".mp3");
        // A good copy already in place must survive every failed refresh.
        dir.Write(std::string(c.name) + ".mp3", "good copy");
        Seen seen;
        Job(c.name, c.url, path, &seen, 0, c.md5, true);
        ASSERT_TRUE(Until([&] { return seen.errors > 0; }));
        std::string served = c.url.substr(c.url.rfind('/'));
        int atError = server.RequestCount(served);
        // The first attempt asks the size; later ones know it. A checksum failure fetches the
        // body twice per attempt.
        int later = c.md5.empty() ? 1 : 2;
        EXPECT_GE(atError, c.md5.empty() ? 3 : 3 + 2 * later);
        // Attempts 4 and 5 add no callback.
        ASSERT_TRUE(Until([&] { return server.RequestCount(served) >= atError + 2 * later; }));
        UpdateFrames(3);
        EXPECT_EQ(seen.errors, 1);
        EXPECT_EQ(seen.messages[0], c.message);
        EXPECT_EQ(seen.completes, 0);
        EXPECT_EQ(ReadFile(path), "good copy");
        DownloadMgr::Instance().Shutdown();
    }
}

TEST_F(DownloadMgrTest, ThreadedTwentyFiveJobsRunOnAtMostTwentyWorkers) {
    server.blockDelayMs = 20;
    std::vector<Seen> seen(25);
    std::vector<std::string> bodies;
    for (int i = 0; i < 25; ++i) {
        bodies.push_back(Pattern(40000, unsigned(i + 3)));
        server.Put("/f" + std::to_string(i), bodies.back());
    }
    for (int i = 0; i < 25; ++i)
        Job("f" + std::to_string(i), server.Url("/f" + std::to_string(i)),
            dir / ("f" + std::to_string(i)), &seen[size_t(i)]);
    EXPECT_EQ(DownloadMgr::Instance().WorkerCount(), 20u);
    size_t most = 0;
    ASSERT_TRUE(Until([&] {
        most = std::max(most, DownloadMgr::Instance().WorkerCount());
        return std::all_of(seen.begin(), seen.end(), [](const Seen& s) { return s.completes > 0; });
    }));
    EXPECT_LE(most, 20u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(ReadFile(dir / ("f" + std::to_string(i))), bodies[size_t(i)]);
}

TEST_F(DownloadMgrTest, ThreadedCancelledJobsNeverCallBack) {
    server.blockDelayMs = 10;  // about 0.2 s per file
    Seen running;
    std::string path = dir / "song.mp3";
    Job("song", server.Url("/song.mp3"), path, &running);
    ASSERT_TRUE(Until([&] { return !running.progress.empty(); }));
    // Queue more than the workers can take, then cancel everything.
    std::vector<Seen> queued(30);
    for (int i = 0; i < 30; ++i)
        Job("q", server.Url("/song.mp3"), dir / ("q" + std::to_string(i)), &queued[size_t(i)]);
    DownloadMgr::Instance().ClearAllDownloads();
    size_t progressAtCancel = running.progress.size();
    // The transfer under way still finishes its file.
    ASSERT_TRUE(
        Until([&] { return fs::exists(path) && DownloadMgr::Instance().WorkerCount() == 0; }));
    UpdateFrames(5);
    EXPECT_EQ(running.completes, 0);
    EXPECT_EQ(running.progress.size(), progressAtCancel);
    int fired = 0, written = 0;
    for (int i = 0; i < 30; ++i) {
        fired += queued[size_t(i)].completes + queued[size_t(i)].errors +
                 int(queued[size_t(i)].progress.size());
        written += fs::exists(dir / ("q" + std::to_string(i)));
    }
    EXPECT_EQ(fired, 0);
    // The 30 queued jobs were dropped except the ones a worker had already begun.
    EXPECT_LT(written, 30);
}

TEST_F(DownloadMgrTest, ThreadedOversizeFilesAndUnsafePathsAreRefused) {
    DownloadMgr::SetMaxFileBytes(100000);
    Seen big, bad;
    Job("big", server.Url("/song.mp3"), dir / "big.mp3", &big);
    Job("bad", server.Url("/song.mp3"), dir / "../escape.mp3", &bad);
    ASSERT_TRUE(Until([&] { return big.errors > 0 && bad.errors > 0; }));
    EXPECT_NE(big.messages[0].find("cap"), std::string::npos) << big.messages[0];
    EXPECT_EQ(bad.messages[0], "Bad Download Unit");
    EXPECT_FALSE(fs::exists(dir / "big.mp3"));
    EXPECT_FALSE(fs::exists(dir / "big.mp3.temp"));
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()).parent_path() / "escape.mp3"));
}

// The deployment's "downloadMaxBytes" sets the cap; a value that is no positive number is
// reported and leaves the cap as it was.
TEST(DownloadMgrSettings, TheCapComesFromTheSettingsAndBadValuesKeepIt) {
    const int64_t before = DownloadMgr::MaxFileBytes();
    engine::Settings::Override(DownloadMgr::kMaxBytesSetting, "4096");
    DownloadMgr::ApplyMaxBytesSetting();
    EXPECT_EQ(DownloadMgr::MaxFileBytes(), 4096);
    for (const char* bad : {"0", "-5", "\"lots\""}) {
        engine::Settings::Override(DownloadMgr::kMaxBytesSetting, bad);
        DownloadMgr::ApplyMaxBytesSetting();
        EXPECT_EQ(DownloadMgr::MaxFileBytes(), 4096) << bad;
    }
    engine::Settings::ClearOverrides();
    DownloadMgr::SetMaxFileBytes(before);
}
