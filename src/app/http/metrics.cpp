/*
 * Collects the counts of a running server and renders them as Prometheus text. Finished requests
 * update three maps under the mutex of Metrics, while the connection and cut counters are atomics
 * that need no lock. Each Histogram has a mutex of its own, so it works alone or inside Metrics;
 * there the Metrics lock is taken first and the Histogram lock second. Rendering writes the maps
 * under the lock, then runs the added sources after releasing it.
 */
#include "app/http/metrics.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tavorix::http {

namespace {

// Prometheus reads Go's float syntax; shortest round-trip text is what it writes itself.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // %.17g shows 0.1 as 0.10000000000000001: try shorter forms that read back the same.
    for (int precision = 1; precision < 17; ++precision) {
        // Precision rises until the text reads back as the same double: 0.0025 fails with one
        // digit and passes with two, and 10.0 passes at once as "1e+01".
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, v);
        if (std::strtod(shorter, nullptr) == v) return shorter;
    }
    // Reached when all 17 digits are needed, and for NaN, which never compares equal to itself.
    return buf;
}

}  // namespace

std::string LabelValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            // Two characters, a backslash and an n; a raw newline would end the sample line in the
            // middle of its label.
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Bounds are inclusive and an observation lands in one bucket only, the first that fits: 0.004 s
// goes under 0.005. Above 10 s it fits none and shows only in count_ and sum_.
void Histogram::Observe(double seconds) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kBounds.size(); ++i) {
        if (seconds <= kBounds[i]) {
            ++counts_[i];
            break;
        }
    }
    ++count_;
    sum_ += seconds;
}

std::string Histogram::Series(const std::string& name, const std::string& labels) const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    const std::string lead = labels.empty() ? "" : labels + ",";
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
        // The format wants each bucket to include the smaller ones. After 0.002, 0.004 and 12 s,
        // le 0.0025 shows 1, le 0.005 up to the last bound show 2, and +Inf, taken from count_,
        // shows 3.
        cumulative += counts_[i];
        out << name << "_bucket{" << lead << "le=\"" << Number(kBounds[i]) << "\"} " << cumulative
            << "\n";
    }
    out << name << "_bucket{" << lead << "le=\"+Inf\"} " << count_ << "\n";
    const std::string braces = labels.empty() ? "" : "{" + labels + "}";
    out << name << "_sum" << braces << " " << Number(sum_) << "\n";
    out << name << "_count" << braces << " " << count_ << "\n";
    return out.str();
}

std::string Histogram::Text(const std::string& name, const std::string& help) const {
    return "# HELP " + name + " " + help + "\n# TYPE " + name + " histogram\n" + Series(name, "");
}

Metrics::Metrics(std::string server) : server_(std::move(server)) {}

void Metrics::Request(const std::string& route, int status, double seconds, uint64_t bytesSent) {
    // One lock over the three updates, so a scrape never sees a request in one map and not in
    // another.
    std::lock_guard lock(mutex_);
    ++requests_[{route, status}];
    latency_[route].Observe(seconds);
    bytes_[route] += bytesSent;
}

void Metrics::ConnectionOpened() {
    // Relaxed order is enough because no other data is published through these counters. Every
    // opened connection needs one matching ConnectionClosed, or the gauge drifts.
    open_.fetch_add(1, std::memory_order_relaxed);
    accepted_.fetch_add(1, std::memory_order_relaxed);
}

void Metrics::ConnectionClosed() {
    open_.fetch_sub(1, std::memory_order_relaxed);
}

void Metrics::AddSource(std::function<std::string()> source) {
    std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
}

std::string Metrics::Text() const {
    std::ostringstream out;
    const std::string server = "server=\"" + LabelValue(server_) + "\"";
    std::vector<std::function<std::string()>> sources;
    {
        std::lock_guard lock(mutex_);
        out << "# HELP tavorix_http_requests_total Requests answered, by route and status.\n"
               "# TYPE tavorix_http_requests_total counter\n";
        for (const auto& [key, n] : requests_)
            out << "tavorix_http_requests_total{" << server << ",route=\"" << LabelValue(key.first)
                << "\",status=\"" << key.second << "\"} " << n << "\n";
        out << "# HELP tavorix_http_request_duration_seconds Time from a request's head to its "
               "answer, by route.\n"
               "# TYPE tavorix_http_request_duration_seconds histogram\n";
        for (const auto& [route, h] : latency_)
            out << h.Series("tavorix_http_request_duration_seconds",
                            server + ",route=\"" + LabelValue(route) + "\"");
        out << "# HELP tavorix_http_response_bytes_total Body bytes sent, by route.\n"
               "# TYPE tavorix_http_response_bytes_total counter\n";
        for (const auto& [route, n] : bytes_)
            out << "tavorix_http_response_bytes_total{" << server << ",route=\""
                << LabelValue(route) << "\"} " << n << "\n";
        // Sources are copied here and called after the unlock, so a slow one does not hold up
        // Request, and one that calls back into this object does not deadlock.
        sources = sources_;
    }
    out << "# HELP tavorix_http_open_connections Connections open now.\n"
           "# TYPE tavorix_http_open_connections gauge\n"
        << "tavorix_http_open_connections{" << server << "} " << open_.load() << "\n"
        << "# HELP tavorix_http_connections_total Connections accepted.\n"
           "# TYPE tavorix_http_connections_total counter\n"
        << "tavorix_http_connections_total{" << server << "} " << accepted_.load() << "\n"
        << "# HELP tavorix_http_transfers_cut_total Answers whose body was cut before its end.\n"
           "# TYPE tavorix_http_transfers_cut_total counter\n"
        << "tavorix_http_transfers_cut_total{" << server << "} " << cut_.load() << "\n";
    for (const auto& source : sources) out << source();
    return out.str();
}

}  // namespace tavorix::http
