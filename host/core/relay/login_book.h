// The sites' logins of a run, decided in one place: a login the user gives is held; once its
// site answers a page with success it is accepted, the relay is asked for with the first, and
// the site's pages get the script that sends their WebSockets to the relay; a login the engine
// asks for again, or the site refuses on a relayed handshake, is let go of, and with the site's
// last accepted login its pages lose the script; a load that fails right after a login is
// tried once more. A login the user asks to remember is written to the keyring once its site
// accepted it, never before; the keyring's login for a space is sent without a dialog, once a
// run: refused, the user is asked again and told so. The host turns the engine's events into the
// calls below and does what they decide through `LoginBookHost`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
    // The keyring: the space's login kept (replacing what it held for the space), or forgotten.
    std::function<void(const LoginSpace& space, std::string_view user, std::string_view password)>
        remember_login;
    std::function<void(const LoginSpace& space)> forget_login;
};

// A login the keyring holds for a space.
struct RememberedLogin {
    std::string user;
    std::string password;
};

// A space whose remembered login its site refused this run, and the user it named.
struct RefusedRemembered {
    LoginSpace space;
    std::string user;
    bool told = false;  // the dialog said so once
};

// How the engine's question for a login is met.
struct LoginQuestion {
    bool look_up = false;             // the keyring first, then `RememberedLookedUp`
    bool offer_remember = false;      // the dialog's "Remember this login"
    bool remember_ticked = false;     // ... ticked at first
    bool remembered_refused = false;  // the dialog says the remembered password was refused
    std::string user;                 // filled in
};

// What the keyring answered a look-up: the space's login, none, or why no keyring answered.
using KeyringFound = std::expected<std::optional<RememberedLogin>, std::string>;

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
    bool keyring = true;  // until no keyring answers, this run
    std::vector<RefusedRemembered> refused;
};

// A page or frame is being loaded from the site.
void SiteNavigationStarted(LoginBook& book, const WebOrigin& site, std::int64_t now_ms);

// A page or frame's document of the site was answered: with success, the logins given for the
// site worked. Called while the response is decided, so the document it starts has the script.
void SiteDocumentAnswered(LoginBook& book, const WebOrigin& site, unsigned status);

// The site a login question that names none comes from (one at an IPv6 address).
std::optional<WebOrigin> UnnamedSite(const LoginBook& book, std::int64_t now_ms);

// The engine asks for a login, of `space` where it is a Basic login to the site itself: it holds
// none for it, or the one it sent was refused. `proposed_user`: the engine's, from its last try.
LoginQuestion LoginAsked(LoginBook& book, const std::optional<LoginSpace>& space,
                         std::string proposed_user);

// The keyring answered the look-up `LoginAsked` asked for: the login to send now (held as the
// user's would be), or the question for the dialog.
std::variant<RememberedLogin, LoginQuestion> RememberedLookedUp(LoginBook& book,
                                                                const LoginSpace& space,
                                                                KeyringFound found,
                                                                std::string proposed_user);

// The user answered the question of `server` (nullopt where the engine named none) with a
// login, for `space` where it is a Basic login to the site itself; `remember`: the dialog's
// "Remember this login" was ticked.
void LoginGiven(LoginBook& book, const std::optional<LoginSpace>& space,
                const std::optional<WebOrigin>& server, std::string user, std::string password,
                bool remember = false);

// The site refused the login held for its realm on a relayed handshake.
void RelayedLoginRefused(LoginBook& book, const WebOrigin& site, std::string_view realm);

// A page was committed: an answered login did its work, or another load took over.
void PageCommitted(LoginBook& book);

// A main-frame load of the server failed: whether it is tried once more.
bool RetryAfterLogin(LoginBook& book, const std::optional<WebOrigin>& server);

// What the relay checks a handshake against: the token of each site with an accepted login.
std::vector<RelayRoute> RelayRoutes(const LoginBook& book);

// The keyring item's label, as a person reads it in Seahorse:
// "Zelnory: alice on 127.0.0.1:7681 (ttyd)".
std::string RememberedLoginLabel(const LoginSpace& space, std::string_view user);

// The site's record, made with a fresh token the first time.
std::expected<RelaySite*, std::string> RelaySiteFor(LoginBook& book, const WebOrigin& origin);

}  // namespace zelnory
