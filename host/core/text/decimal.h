// Base-10 integers as the registry and version texts write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelnory {

// Digits with an optional "+" or "-" sign, within the signed 32-bit range; nothing else.
std::optional<std::int32_t> ParseSignedDecimal(std::string_view text);

}  // namespace zelnory
