// The user names and passwords the user typed into the login dialog, one per site, held in
// memory for this run only, for the WebSocket relay to put on its handshakes to that site.
// They never reach a page's scripts, another site or the disk.
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "host/core/error.h"
#include "host/core/websocket_relay.h"

namespace zelnory::linux_host {

struct HeldCredential {
    WebOrigin origin;
    std::string user;
    std::string password;
    std::string token;  // the relay's secret for this site, made when it was first held
};

struct HeldCredentials {
    std::vector<HeldCredential> entries;
};

// The site that asks, for an HTTP Basic login to the site itself; nullopt for a proxy, for
// another scheme of authentication and for anything but http and https.
std::optional<WebOrigin> BasicLoginOrigin(WebKitAuthenticationRequest* request);

struct Held {
    const HeldCredential* credential = nullptr;
    bool first = false;  // no credential was held for the site before
};

// Holds the answer for the site; a newer answer replaces an older one and keeps its token.
Result<Held> HoldCredential(HeldCredentials& held, const WebOrigin& origin, std::string user,
                            std::string password);

// What the relay checks a handshake against: each site's token.
std::vector<RelayRoute> RelayRoutes(const HeldCredentials& held);

}  // namespace zelnory::linux_host
