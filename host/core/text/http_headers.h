// HTTP header names and values as the page origin and the web views exchange them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelnory {

// Header names in canonical form ("Content-Type"), each with its values in order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// "content-type" -> "Content-Type": the first letter and each letter after a hyphen upper
// case, the rest lower case.
std::string CanonicalHeaderName(std::string_view name);

// The values of one header joined by "," as the web view's header collection takes them.
std::string JoinHeaderValues(const std::vector<std::string>& values);

}  // namespace zelnory
