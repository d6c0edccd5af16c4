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

// RFC 9110's token: a header name, or a word in a header value; never empty.
bool IsHttpToken(std::string_view text);

// Whether the text can stand as a header's value in a head another party reads: visible
// characters, bytes past ASCII, spaces and tabs, and never a line end, a NUL or another
// control character, which would end the line or the value where the reader does not expect.
bool IsHttpFieldValue(std::string_view text);

}  // namespace zelnory
