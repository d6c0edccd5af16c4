// Byte ranges of a Range header (RFC 9110, section 14).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zelnory {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t Length() const { return last - first + 1; }
};

enum class RangeOutcome {
    Ignore,         // malformed, not bytes, or not worth honouring: answer the whole file
    Unsatisfiable,  // 416 with "bytes */<length>"
    Ranges,         // 206 with the ranges, in the order asked for
};

struct RangeSelection {
    RangeOutcome outcome = RangeOutcome::Ignore;
    std::vector<ByteRange> ranges;
};

// More ranges than this, or ranges that add up to more than the file, are answered with
// the whole file: many small or overlapping ranges cost more to send than the file itself.
inline constexpr std::size_t kMaxByteRanges = 64;

RangeSelection SelectByteRanges(std::string_view header_value, std::uint64_t length);

}  // namespace zelnory
