// The sites' logins of a run, decided in one place: a login the user gives is held; once its
// site answers a page with success it is accepted, the relay is asked for with the first, and
// the site's pages get the script that sends their WebSockets to the relay; a login the engine
// asks for again, or the site refuses on a relayed handshake, is let go of, and with the site's
// last accepted login its pages lose the script; a load that fails right after a login is
// tried once more. The host turns the engine's events into the calls below and does what they
// decide through `LoginBookHost`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/relay/held_logins.h"
#include "host/core/relay/pending_navigations.h"
#include "host/core/relay/websocket_relay.h"
#include "host/core/session/login_retry.h"

namespace zelnory {

// A protection space: a site and a realm of it, which a Basic login is given for.
struct LoginSpace {
    WebOrigin origin;
    std::string realm;
};

struct LoginBookHost {
    // The relay, started with the first accepted login: the port it listens on, or why not.
    std::function<std::expected<int, std::string>()> start_relay;
    // A site's relay token, from fresh random bytes, or why none could be made.
    std::function<std::expected<std::string, std::string>()> new_token;
    // The script that sends the site's pages' WebSockets to the relay, for pages matching
    // `pattern`; and its removal.
    std::function<void(const WebOrigin& site, std::string_view source, std::string_view pattern)>
        add_relay_script;
    std::function<void(const WebOrigin& site)> remove_relay_script;
    std::function<void(std::string_view line)> log_error;
};

// A site with a login: its relay token, made once a run, and whether its pages have the script.
struct RelaySite {
    WebOrigin origin;
    std::string token;
    bool scripted = false;
};

struct LoginBook {
    LoginBookHost host;
    HeldLogins logins;
    std::vector<RelaySite> sites;
    std::optional<int> relay_port;   // once the relay listens
    PendingNavigations navigations;  // to IPv6 addresses, for the logins they ask for
    LoginRetry retry;
};

// A page or frame is being loaded from the site.
void SiteNavigationStarted(LoginBook& book, const WebOrigin& site, std::int64_t now_ms);

// A page or frame's document of the site was answered: with success, the logins given for the
// site worked. Called while the response is decided, so the document it starts has the script.
void SiteDocumentAnswered(LoginBook& book, const WebOrigin& site, unsigned status);

// The site a login question that names none comes from (one at an IPv6 address).
std::optional<WebOrigin> UnnamedSite(const LoginBook& book, std::int64_t now_ms);

// The engine asks for a login of the space: it holds none for it, or the one it sent was
// refused.
void LoginAsked(LoginBook& book, const LoginSpace& space);

// The user answered the question of `server` (nullopt where the engine named none) with a
// login, for `space` where it is a Basic login to the site itself.
void LoginGiven(LoginBook& book, const std::optional<LoginSpace>& space,
                const std::optional<WebOrigin>& server, std::string user, std::string password);

// The site refused the login held for its realm on a relayed handshake.
void RelayedLoginRefused(LoginBook& book, const WebOrigin& site, std::string_view realm);

// A page was committed: an answered login did its work, or another load took over.
void PageCommitted(LoginBook& book);

// A main-frame load of the server failed: whether it is tried once more.
bool RetryAfterLogin(LoginBook& book, const std::optional<WebOrigin>& server);

// What the relay checks a handshake against: the token of each site with an accepted login.
std::vector<RelayRoute> RelayRoutes(const LoginBook& book);

// The site's record, made with a fresh token the first time.
std::expected<RelaySite*, std::string> RelaySiteFor(LoginBook& book, const WebOrigin& origin);

}  // namespace zelnory
