/*
 * Parsing makes one pass over the comma-separated list, then what it gathered is sorted and
 * merged. A malformed piece returns the default plan at once, discarding pieces already gathered,
 * while a well-formed piece beyond the end of the file is merely left out. That keeps a header to
 * be ignored distinct from one that asks only for bytes the file lacks.
 */
#include "app/http/byte_ranges.h"

#include <algorithm>
#include <cctype>

namespace tavorix::http {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only; a number too large for 64 bits saturates, which still compares correctly
// against any real file length.
std::optional<uint64_t> Number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests v * 10 + d > UINT64_MAX without computing it. A saturated v stays above the bound,
        // so further digits leave it there.
        v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
    }
    return v;
}

}  // namespace

RangePlan PlanRanges(std::optional<std::string_view> header, uint64_t length,
                     const RangeLimits& limits) {
    RangePlan whole;
    if (!header) return whole;
    std::string_view h = Trim(*header);
    const auto eq = h.find('=');
    if (eq == std::string_view::npos) return whole;
    std::string unit(Trim(h.substr(0, eq)));
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (unit != "bytes") return whole;

    std::vector<ByteRange> wanted;
    size_t specs = 0;
    std::string_view rest = h.substr(eq + 1);
    while (true) {
        const auto comma = rest.find(',');
        // With no comma left, substr takes the whole remainder. Empty list elements are skipped
        // uncounted: "0-1,,5-6" is two specs.
        const std::string_view range = Trim(rest.substr(0, comma));
        if (!range.empty()) {
            if (++specs > limits.maxSpecs) return whole;
            const auto dash = range.find('-');
            if (dash == std::string_view::npos) return whole;
            const std::string_view a = range.substr(0, dash), b = range.substr(dash + 1);
            if (a.empty()) {
                // A suffix: the last N bytes.
                const auto n = Number(b);
                if (!n) return whole;
                // "-0", or a suffix of an empty file, still counts as a spec but selects nothing;
                // alone it ends as Unsatisfiable.
                if (*n > 0 && length > 0) {
                    // For 1000 bytes, "-200" gives 800-999 and "-5000" gives 0-999.
                    wanted.push_back({*n >= length ? 0 : length - *n, length - 1});
                }
            } else {
                const auto first = Number(a);
                if (!first) return whole;
                std::optional<uint64_t> last;
                if (!b.empty()) {
                    last = Number(b);
                    if (!last || *last < *first) return whole;
                }
                // Passing this test means length is at least 1, so length - 1 cannot wrap. For
                // 1000 bytes, "990-2000" becomes 990-999.
                if (*first < length) {
                    wanted.push_back({*first, last ? std::min(*last, length - 1) : length - 1});
                }
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (specs == 0) return whole;
    RangePlan plan;
    if (wanted.empty()) {
        plan.kind = RangePlan::Kind::Unsatisfiable;
        return plan;
    }
    // Ordering by first lets the merge compare each piece with the last merged one alone.
    std::sort(wanted.begin(), wanted.end(),
              [](const ByteRange& x, const ByteRange& y) { return x.first < y.first; });
    for (const ByteRange& r : wanted) {
        // Apart by at most the gap, written without "last + 1 + gap", which wraps for pieces
        // at the far end of a file near 2^64 bytes.
        if (!plan.ranges.empty() && (r.first <= plan.ranges.back().last ||
                                     r.first - plan.ranges.back().last - 1 <= limits.mergeGap)) {
            // The max matters when a piece lies inside the previous one: 0-99 then 10-20 must
            // still end at 99.
            plan.ranges.back().last = std::max(plan.ranges.back().last, r.last);
        } else {
            plan.ranges.push_back(r);
        }
    }
    if (plan.ranges.size() > limits.maxParts) {
        plan.ranges = {{plan.ranges.front().first, plan.ranges.back().last}};
    }
    plan.kind = RangePlan::Kind::Partial;
    return plan;
}

std::string ContentRange(const ByteRange& r, uint64_t length) {
    return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
           std::to_string(length);
}

std::string UnsatisfiedRange(uint64_t length) {
    return "bytes */" + std::to_string(length);
}

}  // namespace tavorix::http
