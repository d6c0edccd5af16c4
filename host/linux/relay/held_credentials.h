// The logins the user typed into the login dialog, held in memory for this run only for the
// WebSocket relay to put on its handshakes, and each site's relay token and page script.
// They never reach a page's scripts, another site or the disk.
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "host/core/error.h"
#include "host/core/relay/held_logins.h"
#include "host/core/relay/websocket_relay.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {

// A site with a login: its relay token (made once per run) and, while one of its logins is
// accepted, the script that sends its pages' WebSockets to the relay.
struct RelaySite {
    WebOrigin origin;
    std::string token;
    UserScriptOwner script;
};

struct HeldCredentials {
    HeldLogins logins;
    std::vector<RelaySite> sites;
};

// The site and realm that ask, for an HTTP Basic login to the site itself; nullopt for a
// proxy, for another scheme of authentication and for anything but http and https. A site
// the engine leaves unnamed (one at an IPv6 address) is `unnamed_site`, when known.
struct LoginSpace {
    WebOrigin origin;
    std::string realm;
};
std::optional<LoginSpace> BasicLoginSpace(WebKitAuthenticationRequest* request,
                                          const std::optional<WebOrigin>& unnamed_site);

// The site's record, made with a fresh token the first time.
Result<RelaySite*> RelaySiteFor(HeldCredentials& held, const WebOrigin& origin);

// What the relay checks a handshake against: the token of each site with an accepted login.
std::vector<RelayRoute> RelayRoutes(const HeldCredentials& held);

}  // namespace zelnory::linux_host
