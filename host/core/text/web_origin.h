// The origin of a page or a server, one type for the whole program: its scheme, host and port,
// compared and named the same way wherever a site is held, trusted, shown or relayed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelnory {

struct WebOrigin {
    std::string scheme;  // compared in lower case
    std::string host;    // an IPv6 address without its brackets; compared in lower case
    int port = 0;        // 0 where none was written: the scheme's default
};

// 80 for http and ws, 443 for https and wss, 0 for any other scheme.
int DefaultPort(std::string_view scheme);

// The port a connection to the origin goes to: its own, else its scheme's default.
int EffectivePort(const WebOrigin& origin);

// The origin of an absolute address with a host, scheme and host in lower case and an IPv6
// address's brackets taken off; nullopt for anything else (about:blank, file:, text that is no
// address).
std::optional<WebOrigin> OriginOf(std::string_view address);

// A host as an address writes it: an IPv6 address in brackets.
std::string HostInAddress(std::string_view host);

// "http://127.0.0.1:7681": scheme and host in lower case, a default port left out, an IPv6
// address in brackets; the form of a browser's Origin header.
std::string SerializeOrigin(const WebOrigin& origin);

// "host:port" as the dialogs and the files of the user's choices name a server: the port
// always written, an IPv6 address in brackets.
std::string ServerText(const WebOrigin& origin);

// The user-script allow-list pattern that covers the origin's scheme and host. Patterns take
// no port, so the script itself checks the whole origin again.
std::string UserScriptPattern(const WebOrigin& origin);

// The same site, however the engine spelled it (case, a default port written out).
bool SameOrigin(const WebOrigin& a, const WebOrigin& b);

// The same server, whatever the scheme: host and the port connected to (a server's certificate
// is its own for https and wss alike).
bool SameServer(const WebOrigin& a, const WebOrigin& b);

// Only http and https sites are relayed (their WebSockets are ws and wss).
bool IsRelayableOrigin(const WebOrigin& origin);

}  // namespace zelnory
