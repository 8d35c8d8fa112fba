#pragma once
// Byte ranges of a GET: reads a "Range" header against a file of known length and says what to
// answer, the way HTTP asks of a server that honours ranges.
//
//   RangePlan plan = PlanRanges(req.Header("range"), fileSize);
//   Whole          -> 200 with the whole file (no header, another unit, a header that does not
//                     parse or names too many pieces: HTTP lets a server ignore those)
//   Unsatisfiable  -> 416 with "Content-Range: bytes */LENGTH"
//   Partial        -> 206; one piece is sent as it is, several as multipart/byteranges
//
// Pieces come back sorted, with overlapping or nearly touching ones merged, and never more than
// `maxParts` of them (beyond that they collapse into one piece from the first to the last byte),
// so a header of hundreds of ranges can never make a response larger than the file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavorix::http {

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    uint64_t Length() const { return last - first + 1; }
    bool operator==(const ByteRange&) const = default;
};

struct RangePlan {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::vector<ByteRange> ranges;  // Partial only
};

struct RangeLimits {
    size_t maxSpecs = 100;   // more pieces in one header than this: the header is ignored
    size_t maxParts = 16;    // more pieces left after merging: one piece covers them all
    uint64_t mergeGap = 80;  // pieces closer than this are sent as one (a part header costs more)
};

RangePlan PlanRanges(std::optional<std::string_view> header, uint64_t length,
                     const RangeLimits& limits = {});

// "bytes FIRST-LAST/LENGTH" and "bytes */LENGTH".
std::string ContentRange(const ByteRange& r, uint64_t length);
std::string UnsatisfiedRange(uint64_t length);

}  // namespace tavorix::http
