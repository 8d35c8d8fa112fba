#pragma once
// What a server counts for Prometheus, written in its text exposition format at GET /metrics:
// requests by route and status, how long answers took, bytes sent, connections open and made,
// plus whatever a program adds of its own (the game server: database errors and time).
//
//   http::Metrics m("game-server");
//   m.Request("/user/msg", 200, 0.004, 512);        // once per finished request
//   http::Histogram db;  db.Observe(0.002);         // a program's own series
//   m.AddSource([&] { return db.Text("tavorix_db_query_seconds", "..."); });
//   std::string text = m.Text();                    // "# HELP ... # TYPE ... series ..."
//
// Labels take only values the server chose (route patterns of its own table, status numbers),
// never anything a client wrote, so the number of series stays bounded. Thread-safe.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavorix::http {

// A latency histogram with fixed bucket bounds in seconds (1 ms to 10 s).
class Histogram {
public:
    static constexpr std::array<double, 12> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                       0.1,   0.25,   0.5,   1.0,  2.5,   10.0};
    void Observe(double seconds);
    // The _bucket, _sum and _count series of one histogram, each with `labels` (`a="b"` text,
    // may be empty) in front of "le".
    std::string Series(const std::string& name, const std::string& labels) const;
    // A whole family: HELP, TYPE and the series without labels.
    std::string Text(const std::string& name, const std::string& help) const;

private:
    mutable std::mutex mutex_;
    std::array<uint64_t, kBounds.size()> counts_{};  // not cumulative; summed when written
    uint64_t count_ = 0;
    double sum_ = 0.0;
};

class Metrics {
public:
    explicit Metrics(std::string server);
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    // One finished request: its route pattern ("unmatched" when none), status, the time from
    // its head to its answer, and the body bytes that went out.
    void Request(const std::string& route, int status, double seconds, uint64_t bytesSent);
    void ConnectionOpened();
    void ConnectionClosed();
    // A transfer cut before its end (client gone, deadline, or the drain time over at a stop).
    void TransferCut() { cut_.fetch_add(1, std::memory_order_relaxed); }
    int64_t OpenConnections() const { return open_.load(std::memory_order_relaxed); }

    // Text a program adds after the server's own families (whole families, HELP and TYPE
    // included).
    void AddSource(std::function<std::string()> source);
    std::string Text() const;

private:
    std::string server_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, uint64_t> requests_;
    std::map<std::string, Histogram> latency_;
    std::map<std::string, uint64_t> bytes_;
    std::vector<std::function<std::string()>> sources_;
    std::atomic<int64_t> open_{0};
    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> cut_{0};
};

// A label value written as Prometheus wants it (backslash, quote and newline escaped).
std::string LabelValue(const std::string& value);

}  // namespace tavorix::http
