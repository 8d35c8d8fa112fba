// What a studio running the servers relies on: /metrics in Prometheus' text format on both, a
// graceful stop that lets a large download in flight finish (and an access log that says what
// really went out when the drain time runs out), and the caller's address behind proxies.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/game_server/game_api.h"
#include "servers/server_support.h"

namespace {

using namespace servers_test;
using tavorix::gameserver::ForwardedClient;

// A small reader of Prometheus' text format, strict enough to catch what a scraper refuses:
// every sample belongs to a family declared by "# TYPE" before it, names and labels have the
// allowed characters, values are numbers, and a histogram's buckets climb to "+Inf" = _count.
struct Sample {
    // The full sample name, so a histogram's parts keep their _bucket, _sum or _count ending here.
    std::string name;
    // Values stay as written between the quotes: a backslash escape is matched but not decoded.
    std::map<std::string, std::string> labels;
    double value = 0;
};
// The result of one parse. Faults are gathered in errors instead of stopping the reader, so a test
// can print all of them next to the text that caused them.
struct Exposition {
    std::map<std::string, std::string> types;  // family -> counter, gauge, histogram
    // Kept in the order of the text, which the bucket check relies on. A sample with a bad label
    // or value is still stored, beside its error.
    std::vector<Sample> samples;
    std::vector<std::string> errors;

    // Adds up the samples of this exact name that carry at least the labels in match; further
    // labels are ignored, so leaving out status sums over all statuses. An empty match takes every
    // sample of the name. With no sample found the result is 0, the same as for a sample whose
    // value is 0.
    double Sum(const std::string& name, const std::map<std::string, std::string>& match) const {
        double total = 0;
        for (const Sample& s : samples) {
            if (s.name != name) continue;
            bool all = true;
            for (const auto& [k, v] : match)
                if (!s.labels.count(k) || s.labels.at(k) != v) all = false;
            if (all) total += s.value;
        }
        return total;
    }
};

// Works in two passes: the first reads line by line and ties samples to the families declared so
// far, the second checks histograms as a whole, since their rules span several lines.
Exposition ParseExposition(const std::string& text) {
    Exposition e;
    // Group 1 is the name, 3 the text inside the braces and 4 the value. One space must part the
    // value from what precedes it, and nothing may follow it.
    static const std::regex sampleLine(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)$)");
    // Matches one label at the front of the remaining text, with its comma if there is one.
    // Allowing backslash pairs inside the quotes keeps an escaped quote from ending the value
    // early.
    static const std::regex label(R"re(^([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"(,|$))re");
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // Built before the line is judged, so that each error can quote its line number and text.
        const std::string where = "line " + std::to_string(n) + " '" + line + "': ";
        if (line.empty()) continue;
        if (line.rfind("# HELP ", 0) == 0) continue;
        if (line.rfind("# TYPE ", 0) == 0) {
            std::istringstream t(line.substr(7));
            std::string family, type;
            t >> family >> type;
            if (type != "counter" && type != "gauge" && type != "histogram")
                e.errors.push_back(where + "unknown type");
            if (e.types.count(family)) e.errors.push_back(where + "family declared twice");
            // After a second declaration the later type wins for the lines that follow; the error
            // is already noted.
            e.types[family] = type;
            continue;
        }
        if (line[0] == '#') continue;
        std::smatch m;
        if (!std::regex_match(line, m, sampleLine)) {
            e.errors.push_back(where + "not a sample");
            continue;
        }
        Sample s;
        s.name = m[1];
        std::string labels = m[3];
        // Takes labels off the front until none are left: a="1",b="2" first gives a and leaves
        // b="2", then gives b and leaves nothing.
        while (!labels.empty()) {
            std::smatch lm;
            if (!std::regex_search(labels, lm, label)) {
                e.errors.push_back(where + "bad labels");
                // The remaining text did not shrink, so going on would loop forever on the same
                // bad label.
                break;
            }
            s.labels[lm[1]] = lm[2];
            labels = lm.suffix();
        }
        char* end = nullptr;
        const std::string v = m[4];
        // "+Inf" is handled apart from strtod, and then end stays null; the check below must
        // therefore test for "+Inf" before it reads through end.
        s.value = v == "+Inf" ? INFINITY : std::strtod(v.c_str(), &end);
        // Either nothing was read as a number, as in "one", or something was left over, as in
        // "3x".
        if (v != "+Inf" && (end == v.c_str() || *end)) e.errors.push_back(where + "bad value");
        std::string family = s.name;
        // A histogram declares only its base name, so h_bucket, h_sum and h_count are looked up as
        // h. The ending is cut only when the base is already known as a histogram; a counter whose
        // own name ends in _count keeps its full name.
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string x = suffix;
            if (family.size() > x.size() && family.compare(family.size() - x.size(), x.size(), x) == 0 &&
                e.types.count(family.substr(0, family.size() - x.size())) &&
                e.types[family.substr(0, family.size() - x.size())] == "histogram")
                family = family.substr(0, family.size() - x.size());
        }
        // Checked while reading, not at the end, so that a TYPE line which comes after its samples
        // does not count.
        if (!e.types.count(family)) e.errors.push_back(where + "no TYPE before it");
        e.samples.push_back(std::move(s));
    }
    // Buckets of each labelled histogram climb, and the last ("+Inf") is the count.
    std::map<std::string, std::vector<std::pair<double, double>>> buckets;
    // Both maps use the same key, which is how a series' buckets find their count.
    std::map<std::string, double> counts;
    for (const Sample& s : e.samples) {
        // Names one series by its family and its labels except le, the label that tells the
        // buckets of one series apart. The labels come from a sorted map, so their order in the
        // text makes no difference: h_bucket{route="/x",le="1"} and h_count{route="/x"} both give
        // "h,route=/x".
        auto key = [&](const std::string& family) {
            std::string k = family;
            for (const auto& [l, v] : s.labels)
                if (l != "le") k += "," + l + "=" + v;
            return k;
        };
        // The last underscore is where the ending starts, so h_bucket gives h. The result is used
        // only for names ending in _bucket or _count.
        const auto cut = s.name.rfind('_');
        const std::string family = s.name.substr(0, cut);
        if (s.name.size() > 7 && s.name.compare(s.name.size() - 7, 7, "_bucket") == 0) {
            const std::string le = s.labels.count("le") ? s.labels.at("le") : "";
            buckets[key(family)].push_back({le == "+Inf" ? INFINITY : std::atof(le.c_str()), s.value});
        } else if (s.name.size() > 6 && s.name.compare(s.name.size() - 6, 6, "_count") == 0) {
            counts[key(family)] = s.value;
        }
    }
    for (const auto& [k, list] : buckets) {
        // Bounds must rise strictly, so a repeated le is an error, while equal counts are fine:
        // buckets are cumulative, and an empty range adds nothing.
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].first <= list[i - 1].first || list[i].second < list[i - 1].second)
                e.errors.push_back(k + ": buckets do not climb");
        // The test for a missing count comes before counts[k], which would otherwise insert a 0
        // and compare against that.
        if (list.empty() || !std::isinf(list.back().first) || !counts.count(k) ||
            counts[k] != list.back().second)
            e.errors.push_back(k + ": +Inf bucket is not the count");
    }
    return e;
}

TEST(PrometheusReader, RefusesWhatAScraperWould) {
    // The reader itself must catch faults, or the server tests below would prove nothing.
    EXPECT_TRUE(ParseExposition("# TYPE a counter\na{x=\"1\"} 3\n").errors.empty());
    // In order: a sample without a TYPE, a label value without quotes, a value that is no number,
    // buckets falling from 2 to 1, and a +Inf bucket of 2 against a count of 3.
    for (const char* bad : {"a 1\n", "# TYPE a counter\na{x=1} 1\n", "# TYPE a counter\na one\n",
                            "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\n"
                            "h_count 1\n",
                            "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_count 3\n"})
        EXPECT_FALSE(ParseExposition(bad).errors.empty()) << bad;
}

// A request is counted once it has ended on the server's side, which may come a moment after the
// client has read the whole answer: scrapes until `ready` holds (or a few seconds have gone by)
// and gives the last one.
Exposition ScrapeUntil(int port, const std::function<bool(const Exposition&)>& ready,
                       std::string* body = nullptr) {
    Exposition e;
    // At most 100 tries with 50 ms between them, so about five seconds plus the time of the
    // requests. Running out is not reported here: the caller's own expectations then fail on the
    // last scrape and show its numbers.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Reply m = Get(port, "/metrics");
        e = ParseExposition(m.body);
        if (body) *body = m.body;
        if (m.status == 200 && ready(e)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return e;
}

class ThreadedServerOperations : public ::testing::Test {
protected:
    // A member of the fixture, so it outlives the server objects, which are locals of the test
    // bodies, and each test starts with a new one.
    TempDir tmp_;
};

TEST_F(ThreadedServerOperations, BothServersServeMetricsAScraperReads) {
    const fs::path root = tmp_.Path() / "root";
    WriteFile(root / "a.txt", std::string(1000, 'a'));
    ServerProcess content(ServerBinary("tavorix-content-server"), {"--root", root.string()},
                          tmp_.Path() / "content.log");
    ASSERT_GT(content.Port(), 0) << content.Log();
    ASSERT_EQ(Get(content.Port(), "/a.txt").status, 200);
    ASSERT_EQ(Get(content.Port(), "/a.txt").status, 200);
    ASSERT_EQ(Get(content.Port(), "/missing.txt").status, 404);
    // The fourth request for a file. These four, two 200s, one 404 and one 206, are what the exact
    // counts below add up to.
    ASSERT_EQ(Get(content.Port(), "/a.txt", "Range: bytes=0-9\r\n").status, 206);

    const Reply m = Get(content.Port(), "/metrics");
    ASSERT_EQ(m.status, 200);
    // Compares only the start of the header, so parameters such as a charset may follow.
    EXPECT_EQ(m.headers.at("content-type").rfind("text/plain; version=0.0.4", 0), 0u);
    std::string body;
    const Exposition e = ScrapeUntil(
        content.Port(),
        [](const Exposition& x) {
            // Waits for all four file requests to be counted and for their connections to be gone,
            // leaving the one that carries the scrape. Without the second condition the open
            // connection count could still include an earlier client.
            return x.Sum("tavorix_http_request_duration_seconds_count", {{"route", "/*"}}) >= 4 &&
                   x.Sum("tavorix_http_open_connections", {}) == 1;
        },
        &body);
    EXPECT_TRUE(e.errors.empty()) << testing::PrintToString(e.errors) << "\n" << body;
    // Requests by route and status, their time and bytes, connections open now.
    EXPECT_EQ(e.Sum("tavorix_http_requests_total", {{"route", "/*"}, {"status", "200"}}), 2);
    EXPECT_EQ(e.Sum("tavorix_http_requests_total", {{"route", "/*"}, {"status", "404"}}), 1);
    EXPECT_EQ(e.Sum("tavorix_http_requests_total", {{"route", "/*"}, {"status", "206"}}), 1);
    EXPECT_EQ(e.Sum("tavorix_http_request_duration_seconds_count", {{"route", "/*"}}), 4);
    // Two whole files of 1000 bytes and a range of 10 make 2010. It is a lower bound because the
    // 404 answer may carry a body too.
    EXPECT_GE(e.Sum("tavorix_http_response_bytes_total", {{"route", "/*"}}), 2010);
    EXPECT_EQ(e.Sum("tavorix_http_open_connections", {}), 1);  // the scrape's own
    // at() throws if the family was never declared, which also fails the test.
    EXPECT_EQ(e.types.at("tavorix_http_request_duration_seconds"), "histogram");

    ServerProcess game(ServerBinary("tavorix-game-server"),
                       {"--data-dir", (tmp_.Path() / "gs").string()}, tmp_.Path() / "game.log");
    ASSERT_GT(game.Port(), 0) << game.Log();
    ASSERT_EQ(Post(game.Port(), "/third", "openid=ops-1&user_name=Ann").status, 200);
    ASSERT_EQ(Get(game.Port(), "/health").status, 200);
    // The health request is the last one sent before the scrapes, so its count is the one waited
    // for.
    const Exposition g = ScrapeUntil(game.Port(), [](const Exposition& x) {
        return x.Sum("tavorix_http_requests_total", {{"route", "/health"}}) >= 1;
    });
    EXPECT_TRUE(g.errors.empty()) << testing::PrintToString(g.errors);
    EXPECT_EQ(g.Sum("tavorix_http_requests_total", {{"route", "/third"}, {"status", "200"}}), 1);
    // The database's own time and errors, by operation.
    EXPECT_EQ(g.Sum("tavorix_db_query_duration_seconds_count", {{"op", "login"}}), 1);
    EXPECT_EQ(g.Sum("tavorix_db_query_duration_seconds_count", {{"op", "ping"}}), 1);
    // Sum also gives 0 when the sample is absent; the type check on the next line makes sure that
    // the family is really exposed.
    EXPECT_EQ(g.Sum("tavorix_db_errors_total", {{"backend", "sqlite"}}), 0);
    EXPECT_EQ(g.types.at("tavorix_db_errors_total"), "counter");
}

// A body read at the client's pace: `pause` after each `step` bytes, ending at `stopAfter`
// bytes (0: the whole body). Returns the body bytes read.
uint64_t ReadBody(int fd, uint64_t stopAfter, size_t step, std::chrono::milliseconds pause,
                  const std::function<void(uint64_t)>& atEachStep) {
    std::string head;
    char buf[16384];
    uint64_t body = 0, sinceStep = 0;
    bool inBody = false;
    while (true) {
        // The length in the header is not read: without stopAfter the loop ends when the server
        // closes the connection or recv fails. A short transfer therefore shows up as a smaller
        // result, not as an error.
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        size_t from = 0;
        if (!inBody) {
            // The header can arrive in pieces, so it is collected until the blank line that ends
            // it is found.
            head.append(buf, size_t(n));
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inBody = true;
            // The read that completes the header may already hold body bytes: with 150 bytes
            // collected and the blank line at 90, 150 - 90 - 4 = 56 belong to the body.
            body = head.size() - end - 4;
            sinceStep = body;
            from = size_t(n);
        } else {
            body += uint64_t(n);
            sinceStep += uint64_t(n);
        }
        (void)from;
        if (sinceStep >= step) {
            sinceStep = 0;
            // Runs before the pause and on the reading thread, so nothing is read from the
            // download while the callback works.
            atEachStep(body);
            std::this_thread::sleep_for(pause);
        }
        // Checked after whole reads, so the result can pass stopAfter by a little less than one
        // buffer.
        if (stopAfter && body >= stopAfter) break;
    }
    return body;
}

TEST_F(ThreadedServerOperations, AtSigtermADownloadInFlightCompletesAndNewClientsAreRefused) {
    const fs::path root = tmp_.Path() / "root";
    // About 57 steps of 1 MiB with 20 ms pauses, so the download lasts over a second and leaves
    // time to signal the server and try new connections.
    constexpr uint64_t kSize = 60'000'000;
    WriteFile(root / "big.bin", std::string(kSize, 'x'));
    ServerProcess server(ServerBinary("tavorix-content-server"), {"--root", root.string()},
                         tmp_.Path() / "content.log");
    ASSERT_GT(server.Port(), 0) << server.Log();
    const int fd = Connect(server.Port(), 30);
    ASSERT_GE(fd, 0);
    const std::string req = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, req.data(), req.size(), 0), ssize_t(req.size()));
    bool signalled = false, refused = false;
    // The client reads 1 MB a step with a pause, so the transfer is well under way at SIGTERM.
    const uint64_t got = ReadBody(fd, 0, 1 << 20, std::chrono::milliseconds(20), [&](uint64_t n) {
        // Four steps end below 4.3 MB and the fifth at 5,242,880 bytes or more, so the signal goes
        // out at the fifth step, with most of the file still to come.
        if (!signalled && n >= 5'000'000) {
            signalled = true;
            kill(server.Pid(), SIGTERM);
        } else if (signalled && !refused) {
            // Tried again at each later step until one attempt fails, because the server needs a
            // moment to act on the signal. A connection that is still taken is closed at once, so
            // that it does not become another client to wait for.
            const int other = Connect(server.Port(), 2);
            refused = other < 0;
            if (other >= 0) close(other);
        }
    });
    close(fd);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(got, kSize);
    EXPECT_TRUE(refused) << "a new connection was still taken while draining";
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    // The newline right after the size matters: a cut transfer is logged with more text behind the
    // number.
    EXPECT_NE(log.find("GET /big.bin 200 60000000\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("cut"), std::string::npos) << log;
}

TEST_F(ThreadedServerOperations, AfterTheDrainTimeTheLogSaysHowMuchOfACutTransferWentOut) {
    const fs::path root = tmp_.Path() / "root";
    constexpr uint64_t kSize = 60'000'000;
    WriteFile(root / "big.bin", std::string(kSize, 'x'));
    ServerProcess server(ServerBinary("tavorix-content-server"),
                         {"--root", root.string(), "--drain-seconds=1"}, tmp_.Path() / "c.log");
    ASSERT_GT(server.Port(), 0) << server.Log();
    const int fd = Connect(server.Port(), 30);
    ASSERT_GE(fd, 0);
    const std::string req = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, req.data(), req.size(), 0), ssize_t(req.size()));
    // 2 MB read, then the client stalls past the drain time.
    const uint64_t got = ReadBody(fd, 2'000'000, 1 << 30, std::chrono::milliseconds(0),
                                  [](uint64_t) {});
    ASSERT_GE(got, 2'000'000u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(), 0);
    // Far above the drain time of 1 s, to allow for a slow machine, yet it still fails if the stop
    // waits for the stalled client.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Closed only after the stop. Closing earlier would end the transfer from the client's side,
    // and the drain time would not be what cuts it.
    close(fd);
    const std::string log = server.Log();
    static const std::regex cut(R"(GET /big\.bin 200 (\d+) of 60000000 bytes, cut)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, cut)) << log;
    const uint64_t sent = std::stoull(m[1]);
    // The logged number may be up to 64 KiB below what the client read. The subtraction cannot
    // wrap, since got is at least 2,000,000 here.
    EXPECT_GE(sent, got - 65536);
    // The server may have sent more than the client read, as socket buffers hold some of it, but a
    // log that gave the full size, or half of it, would be wrong.
    EXPECT_LT(sent, kSize / 2) << "far more than the client could have taken";
    EXPECT_NE(log.find("still going after 1 s"), std::string::npos) << log;
}

TEST(ForwardedFor, TheCallerIsTheEntryAsManyHopsFromTheRightAsProxiesAreTrusted) {
    const struct {
        const char* header;
        unsigned hops;
        // Empty where no caller may be taken from the header: the chosen entry is not an address
        // or is blank, or no proxy is trusted. With three entries and two hops the middle one is
        // expected.
        std::optional<std::string> caller;
    } cases[] = {
        // nginx appends the address it saw; what the client wrote stands left of it.
        {"8.8.8.8, 192.0.2.7", 1, "192.0.2.7"},
        {"8.8.8.8,192.0.2.7", 2, "8.8.8.8"},
        {"192.0.2.7", 1, "192.0.2.7"},
        {"10.1.1.1, 198.51.100.2, 192.0.2.7", 2, "198.51.100.2"},
        {"192.0.2.7", 3, "192.0.2.7"},  // fewer entries than proxies: the farthest written
        {" 2001:db8::1 ", 1, "2001:db8::1"},
        {"8.8.8.8, not-an-address", 1, std::nullopt},
        {"8.8.8.8, ", 1, std::nullopt},
        {"192.0.2.7", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForwardedClient(c.header, c.hops), c.caller) << c.header << " / " << c.hops;
}

TEST_F(ThreadedServerOperations, BehindOneProxyAForgedForwardedForIsNotBelieved) {
    ServerProcess game(ServerBinary("tavorix-game-server"),
                       {"--data-dir", (tmp_.Path() / "gs").string(), "--trust-forwarded-for", "1"},
                       tmp_.Path() / "game.log");
    ASSERT_GT(game.Port(), 0) << game.Log();
    // As nginx passes it on: the client's own header, then the address nginx saw.
    const Reply r = Get(game.Port(), "/ip", "X-Forwarded-For: 8.8.8.8, 203.0.113.9\r\n");
    // Only the first line of the answer is compared. With one trusted hop it must be the rightmost
    // entry, not the one the client put in front.
    EXPECT_EQ(r.body.substr(0, r.body.find('\n')), "203.0.113.9");
}

}  // namespace

