// The relay's own WebSocket handshake to the site, written and read here: the request the
// page made, with the login, the site's cookies and the program's user agent added, and the
// site's answer checked as a browser checks it. The site's chosen protocol and extensions are
// passed back to the page, so that the frames can pass between the two unchanged.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelnory {

struct UpstreamHandshake {
    std::string target;  // path and query, byte for byte as the page sent them
    std::string host;    // the Host header: host, and port unless the scheme's default
    std::string key;     // a fresh Sec-WebSocket-Key of the relay's own
    std::string origin;
    std::vector<std::string> protocols;
    std::string extensions;  // as the page offered them
    std::string authorization;
    std::string cookie;
    std::string user_agent;
};

// The request head; nullopt when a value would break the head (a line end or NUL in it).
std::optional<std::string> UpstreamHandshakeHead(const UpstreamHandshake& handshake);

struct UpstreamAnswer {
    int status = 0;
    std::string protocol;    // chosen by the site, one the page offered; empty for none
    std::string extensions;  // agreed by the site, one the page offered
    std::string challenge;   // WWW-Authenticate, its lines joined by ", " (for a 401)
};

// The site's answer head. Any status is read (a 401 is retried with another realm's login);
// a 101 is taken only with Upgrade, Connection, the accept value for the relay's key, and a
// protocol and extensions the page offered. An error says what is wrong, for the log.
std::expected<UpstreamAnswer, std::string> ParseUpstreamAnswer(
    std::string_view head, std::string_view expected_accept,
    std::span<const std::string> offered_protocols, std::string_view offered_extensions);

// The Host header of a site's serialized origin ("http://[::1]:8080" → "[::1]:8080").
std::string HostHeader(std::string_view origin);

// Whether agreed extensions include permessage-deflate, whose frames set RSV1.
bool AgreesPerMessageDeflate(std::string_view extensions);

}  // namespace zelnory
