#include "host/core/session/web_message_policy.h"

#include <algorithm>

#include "host/core/text/url.h"

namespace zelnory {

Result<std::string> MessageOrigin(std::string_view url) {
    if (url.empty()) return Fail("empty URL");
    auto parsed = ParseUrl(url);
    if (!parsed) return Fail("invalid URL: " + parsed.error().message);
    if (parsed->scheme.empty() || parsed->host.empty()) return Fail("URL missing scheme or host");
    auto origin = AsciiLower(parsed->scheme) + "://" + parsed->host;
    if (parsed->has_port) origin += ":" + parsed->port;
    return origin;
}

MessageDecision DecideWebMessage(std::string_view top_level_source, std::string_view sender_source,
                                 std::span<const std::string> allowed_origins) {
    for (const auto source : {top_level_source, sender_source}) {
        auto origin = MessageOrigin(source);
        if (!origin) {
            return {.allowed = false,
                    .log_line = "Error parsing source URL " + std::string{source} + ": " +
                                origin.error().message};
        }
        if (std::ranges::find(allowed_origins, *origin) == allowed_origins.end()) {
            return {.allowed = false,
                    .log_line = "Blocked request from unauthorized origin: " + *origin};
        }
    }
    return {.allowed = true, .log_line = {}};
}

}  // namespace zelnory
