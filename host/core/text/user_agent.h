// The program's mark in the user agent every request of its web view carries.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

// The web view's own user agent, one space and "Zelnory/<version>".
std::string AppendUserAgentToken(std::string_view user_agent);

}  // namespace zelnory
