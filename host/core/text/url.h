// A small parser for the absolute URLs the web view reports; enough to tell origins apart
// and to read a request's path. It never guesses: anything malformed is an error.
#pragma once

#include <string>
#include <string_view>

#include "host/core/error.h"
#include "host/core/text/ascii.h"  // the URL parser's callers compare its parts this way

namespace zelnory {

struct Url {
    std::string scheme;  // as written; empty for a relative reference
    bool has_authority = false;
    std::string userinfo;
    std::string host;  // as written, brackets of an IPv6 literal kept
    bool has_port = false;
    std::string port;
    std::string path;  // still percent-encoded
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;
};

// The same parts as views of the parsed text, for a caller that only reads them: no copies.
struct UrlView {
    std::string_view scheme;
    std::string_view userinfo;
    std::string_view host;
    std::string_view port;
    std::string_view path;
    std::string_view query;
    std::string_view fragment;
    bool has_authority = false;
    bool has_port = false;
    bool has_query = false;
    bool has_fragment = false;
};

// Errors name the reason: "invalid control character in URL", "missing protocol scheme",
// "invalid percent escape \"%zz\"", "invalid port \":x\" after host", "invalid character
// \" \" in host name", "invalid character \"\\\" in userinfo".
Result<Url> ParseUrl(std::string_view text);
Result<UrlView> ParseUrlView(std::string_view text);

// Percent-decodes text; a "%" not followed by two hex digits is an error.
Result<std::string> PercentDecode(std::string_view text);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX, so that the
// text survives any part of a URL, or a field of a line, whole.
std::string PercentEncode(std::string_view text);

}  // namespace zelnory
