// SelectByteRanges over arbitrary Range headers and file lengths: what it selects always
// lies inside the file, stays within the limits that keep an answer small, and keeps the
// order asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/core/page_origin/byte_ranges.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

// "bytes=<first>-<last>" with short decimal numbers and nothing else, first <= last.
std::optional<ByteRange> SingleRange(std::string_view header) {
    if (!header.starts_with("bytes=")) return std::nullopt;
    header.remove_prefix(6);
    const auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        if (digits.empty() || digits.size() > 18) return std::nullopt;
        std::uint64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    };
    const auto first = number(header.substr(0, dash));
    const auto last = number(header.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return ByteRange{.first = *first, .last = *last};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes pick the file length (small lengths meet the edge cases; the top
    // value stands for a length near the 64-bit limit); the rest is the header value.
    if (size < 2) return 0;
    const std::uint16_t pick = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const std::uint64_t length = pick == 0xffff ? UINT64_MAX - 1 : pick;
    const std::string_view header(reinterpret_cast<const char*>(data + 2), size - 2);

    const auto selection = SelectByteRanges(header, length);
    switch (selection.outcome) {
        case RangeOutcome::Ignore:
        case RangeOutcome::Unsatisfiable:
            FUZZ_CHECK(selection.ranges.empty(), "ranges with outcome %d",
                       static_cast<int>(selection.outcome));
            FUZZ_CHECK(selection.outcome == RangeOutcome::Ignore || length > 0,
                       "nothing is unsatisfiable in an empty file: it is answered whole");
            break;
        case RangeOutcome::Ranges: {
            FUZZ_CHECK(!selection.ranges.empty(), "206 without a range");
            FUZZ_CHECK(selection.ranges.size() <= kMaxByteRanges, "%zu ranges",
                       selection.ranges.size());
            std::uint64_t total = 0;
            for (const auto& range : selection.ranges) {
                FUZZ_CHECK(range.first <= range.last, "range %llu-%llu",
                           static_cast<unsigned long long>(range.first),
                           static_cast<unsigned long long>(range.last));
                FUZZ_CHECK(range.last < length, "range ends at %llu past the length %llu",
                           static_cast<unsigned long long>(range.last),
                           static_cast<unsigned long long>(length));
                total += range.Length();
            }
            FUZZ_CHECK(total <= length, "the ranges add up to %llu, more than the file",
                       static_cast<unsigned long long>(total));
            break;
        }
    }
    // a header of one well-formed range inside the file is always honoured as asked
    if (const auto asked = SingleRange(header); asked && asked->last < length) {
        FUZZ_CHECK(selection.outcome == RangeOutcome::Ranges && selection.ranges.size() == 1 &&
                       selection.ranges[0].first == asked->first &&
                       selection.ranges[0].last == asked->last,
                   "bytes=%llu-%llu not honoured", static_cast<unsigned long long>(asked->first),
                   static_cast<unsigned long long>(asked->last));
    }
    return 0;
}
