#include "host/core/page_origin/byte_ranges.h"

#include <limits>
#include <optional>

#include "host/core/text/ascii.h"

namespace zelnory {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// 1*DIGIT; a value past 64 bits saturates, which is still "past the end" of any file.
std::optional<std::uint64_t> ParseDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

struct RangeItem {
    bool suffix = false;
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;  // or the suffix length
};

std::optional<RangeItem> ParseRangeItem(std::string_view item) {
    const auto dash = item.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto before = item.substr(0, dash);
    const auto after = item.substr(dash + 1);
    if (before.empty()) {
        const auto suffix = ParseDigits(after);
        if (!suffix) return std::nullopt;
        return RangeItem{.suffix = true, .first = 0, .last = suffix};
    }
    const auto first = ParseDigits(before);
    if (!first) return std::nullopt;
    if (after.empty()) return RangeItem{.suffix = false, .first = *first, .last = std::nullopt};
    const auto last = ParseDigits(after);
    if (!last || *last < *first) return std::nullopt;
    return RangeItem{.suffix = false, .first = *first, .last = last};
}

}  // namespace

RangeSelection SelectByteRanges(std::string_view header_value, std::uint64_t length) {
    const auto equals = header_value.find('=');
    if (equals == std::string_view::npos ||
        !EqualsIgnoringAsciiCase(TrimOptionalWhitespace(header_value.substr(0, equals)), "bytes")) {
        return {};
    }
    std::vector<RangeItem> items;
    auto set = header_value.substr(equals + 1);
    while (true) {
        const auto comma = set.find(',');
        const auto element = TrimOptionalWhitespace(set.substr(0, comma));
        // the list syntax allows empty elements; they count for nothing
        if (!element.empty()) {
            const auto item = ParseRangeItem(element);
            if (!item) return {};
            items.push_back(*item);
            if (items.size() > kMaxByteRanges) return {};
        }
        if (comma == std::string_view::npos) break;
        set.remove_prefix(comma + 1);
    }
    if (items.empty() || length == 0) return {};

    RangeSelection selection{.outcome = RangeOutcome::Ranges, .ranges = {}};
    std::uint64_t total = 0;
    for (const auto& item : items) {
        ByteRange range;
        if (item.suffix) {
            // a suffix item always has its length in `last`
            const std::uint64_t suffix = item.last.value_or(0);
            if (suffix == 0) continue;
            range.first = suffix >= length ? 0 : length - suffix;
            range.last = length - 1;
        } else {
            if (item.first >= length) continue;
            range.first = item.first;
            range.last = item.last && *item.last < length ? *item.last : length - 1;
        }
        total += range.Length();
        if (total > length) return {};
        selection.ranges.push_back(range);
    }
    if (selection.ranges.empty()) return {.outcome = RangeOutcome::Unsatisfiable, .ranges = {}};
    return selection;
}

}  // namespace zelnory
