// The page's side of the login relay before its upgrade: the request head, read and judged
// before anything else of the connection is taken. A handshake is a bodiless GET; whatever
// else arrives is refused, and every refusal ends its connection.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelnory {

// The most a request head may take; a browser's handshake is well under 2 KiB.
inline constexpr std::size_t kRelayHeadLimit = std::size_t{16} * 1024;

// The length of the request head at the start of `received`, with its closing blank line; nullopt
// while it has not all arrived.
std::optional<std::size_t> RequestHeadLength(std::string_view received);

struct RelayRequest {
    std::string path;                  // the request target's path, byte for byte as sent
    std::optional<std::string> query;  // what follows its first '?', byte for byte
    std::optional<std::string> origin;
    std::string key;  // Sec-WebSocket-Key
    std::vector<std::string> protocols;
    std::string extensions;  // Sec-WebSocket-Extensions as offered, lines joined by ", "
};

struct RelayRefusal {
    int status = 400;
    std::string why;  // for the log: never the target, which carries the token
};

// A WebSocket handshake (RFC 6455, section 4.2.1) in exactly `head`, or why not.
std::expected<RelayRequest, RelayRefusal> ParseRelayRequest(std::string_view head);

// The whole answer to a refused request: status line, Connection: close, no body.
std::string RefusalAnswer(int status);

// What the key is appended to before its SHA-1 is taken for Sec-WebSocket-Accept.
inline constexpr std::string_view kWebSocketKeyGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The 101 answer with that accept value, and the protocol and extensions the server agreed to
// (none when empty); nullopt when a value cannot stand in a head as it is, so that nothing of
// the site's answer can add a line of its own to what the page reads.
std::optional<std::string> SwitchingProtocolsAnswer(std::string_view accept,
                                                    std::string_view protocol,
                                                    std::string_view extensions);

}  // namespace zelnory
