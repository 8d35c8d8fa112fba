// Byte ranges of the content server: any Range header against any file length gives a plan
// whose pieces lie inside the file, come sorted and apart (further than the merge gap), number
// at most maxParts and together are no larger than the file. The first 8 bytes of the input are
// the file's length (so lengths near 2^64 are tried too), the rest is the header.
#include <cstring>

#include "app/http/byte_ranges.h"
#include "fuzz_support.h"

using tavorix::http::PlanRanges;
using tavorix::http::RangeLimits;
using tavorix::http::RangePlan;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::SetLogToStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t length = 0;
    std::memcpy(&length, data, 8);
    const std::string header = fuzzutil::Text(data + 8, size - 8);
    const RangeLimits limits;
    const RangePlan plan = PlanRanges(std::string_view(header), length, limits);
    if (plan.kind != RangePlan::Kind::Partial) {
        if (!plan.ranges.empty()) fuzzutil::Fault("pieces in a plan that is not partial");
        return 0;
    }
    if (plan.ranges.empty()) fuzzutil::Fault("a partial plan without pieces");
    if (plan.ranges.size() > limits.maxParts) fuzzutil::Fault("more pieces than maxParts");
    uint64_t total = 0;
    for (size_t i = 0; i < plan.ranges.size(); ++i) {
        const auto& r = plan.ranges[i];
        if (r.first > r.last) fuzzutil::Fault("a piece ends before it begins");
        if (r.last >= length) fuzzutil::Fault("a piece past the end of the file");
        if (i > 0) {
            const auto& before = plan.ranges[i - 1];
            if (r.first <= before.last) fuzzutil::Fault("pieces not sorted or overlapping");
            if (r.first - before.last - 1 <= limits.mergeGap)
                fuzzutil::Fault("pieces closer than the merge gap");
        }
        if (r.Length() > length - total) fuzzutil::Fault("pieces larger than the file");
        total += r.Length();
    }
    return 0;
}
