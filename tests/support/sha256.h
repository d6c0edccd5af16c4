// SHA-256 for tests that check content against its published digest.
#pragma once

#include <string>
#include <string_view>

namespace zelnory::testing {

// Lower-case hexadecimal digest.
std::string Sha256Hex(std::string_view data);

}  // namespace zelnory::testing
