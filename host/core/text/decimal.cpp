#include "host/core/text/decimal.h"

#include <charconv>
#include <system_error>

namespace zelnory {

std::optional<std::int32_t> ParseSignedDecimal(std::string_view text) {
    // from_chars alone refuses the plus sign
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace zelnory
