// The decisions of the loopback WebSocket relay that carries a login to a terminal server's
// WebSocket: WebKit never puts the credential the user gave for a site on a WebSocket
// handshake, so for a site the user logged in to, the page's WebSockets to that same site are
// opened on a relay of the host instead, which adds the credential on its own handshake.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/text/web_origin.h"

namespace zelnory {

// "Basic " and the base64 of "user:password" (RFC 7617), the bytes as given (UTF-8).
std::string BasicAuthorization(std::string_view user, std::string_view password);

// Equal in time that depends on the lengths only, not on where the texts differ.
bool SameSecret(std::string_view a, std::string_view b);

// Lower-case hexadecimal of random bytes: the relay's per-site token.
std::string TokenText(std::span<const unsigned char> bytes);

// The relay address the page's WebSockets to the site are sent to, less the target path:
// "wss://127.0.0.1:<port>/<token>".
std::string RelayBase(int port, std::string_view token);

struct RelayRoute {
    std::string token;
    WebOrigin target;
};

struct RelayDecision {
    bool allowed = false;
    std::size_t route = 0;         // which route, when allowed
    std::string upstream_address;  // the target's http(s) address with the path and query
    std::string upstream_target;   // the path and query alone, as the page sent them
    std::string origin;            // the serialized target origin, also the page's Origin
    std::string refusal;           // why not, for the log: names neither token nor credential
};

// A handshake that reached the relay: its path ("/<token>/<target path>", still
// percent-encoded), its query if any, its Origin header if any, against the routes made.
// Allowed only for a token of a route, compared in constant time, from a page of exactly that
// route's origin.
RelayDecision DecideRelayHandshake(std::string_view path, std::optional<std::string_view> query,
                                   std::optional<std::string_view> origin_header,
                                   std::span<const RelayRoute> routes);

// Sec-WebSocket-Protocol's comma-separated list as its entries, blanks trimmed.
std::vector<std::string> SplitProtocols(std::string_view header);

}  // namespace zelnory
