// Lower-case hexadecimal text: escapes in logs and scripts, tokens, colours, result codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelnory {

// `value` in at least `width` digits, zero-padded: HexDigits(0x1b, 2) is "1b".
std::string HexDigits(std::uint64_t value, int width);

// Two digits a byte, in order.
std::string HexBytes(std::span<const unsigned char> bytes);

}  // namespace zelnory
