#include "host/core/relay/login_book.h"

#include <utility>

#include "host/core/page_origin/page_scripts.h"
#include "host/core/text/secret_text.h"

namespace zelnory {
namespace {

// The space's login is let go of; with the site's last accepted login its pages lose the relay.
void Drop(LoginBook& book, const WebOrigin& site, std::string_view realm) {
    DropLogin(book.logins, site, realm);
    if (HasAcceptedLogin(book.logins, site)) return;
    for (auto& entry : book.sites) {
        if (!entry.scripted || !SameOrigin(entry.origin, site)) continue;
        entry.scripted = false;
        book.host.remove_relay_script(entry.origin);
    }
}

// The site's logins were accepted: the relay (made with the first), and the script for its
// pages, once.
void Relay(LoginBook& book, const WebOrigin& site) {
    if (!book.relay_port) {
        auto port = book.host.start_relay();
        if (!port) return book.host.log_error(port.error());
        book.relay_port = *port;
    }
    auto entry = RelaySiteFor(book, site);
    if (!entry) return book.host.log_error(entry.error());
    if ((*entry)->scripted) return;
    (*entry)->scripted = true;
    const auto source =
        WebSocketRelayScript(SerializeOrigin(site), RelayBase(*book.relay_port, (*entry)->token));
    book.host.add_relay_script(site, source, UserScriptPattern(site));
}

}  // namespace

void SiteNavigationStarted(LoginBook& book, const WebOrigin& site, std::int64_t now_ms) {
    NavigationStarted(book.navigations, site, now_ms);
}

void SiteDocumentAnswered(LoginBook& book, const WebOrigin& site, unsigned status) {
    NavigationAnswered(book.navigations, site);
    if (status < 200 || status >= 300) return;
    if (AcceptLogins(book.logins, site)) Relay(book, site);
}

std::optional<WebOrigin> UnnamedSite(const LoginBook& book, std::int64_t now_ms) {
    return OnlyPendingSite(book.navigations, now_ms);
}

void LoginAsked(LoginBook& book, const LoginSpace& space) {
    Drop(book, space.origin, space.realm);
}

void LoginGiven(LoginBook& book, const std::optional<LoginSpace>& space,
                const std::optional<WebOrigin>& server, std::string user, std::string password) {
    if (space) {
        GiveLogin(book.logins, space->origin, space->realm, std::move(user), std::move(password));
    }
    WipeText(user);
    WipeText(password);
    if (server) LoginAnswered(book.retry, server->host, EffectivePort(*server));
}

void RelayedLoginRefused(LoginBook& book, const WebOrigin& site, std::string_view realm) {
    Drop(book, site, realm);
}

void PageCommitted(LoginBook& book) {
    LoadCommitted(book.retry);
}

bool RetryAfterLogin(LoginBook& book, const std::optional<WebOrigin>& server) {
    // any failure uses the mark up, one without a server too
    return RetryFailedLoad(book.retry, server ? server->host : "",
                           server ? EffectivePort(*server) : 0);
}

std::vector<RelayRoute> RelayRoutes(const LoginBook& book) {
    std::vector<RelayRoute> routes;
    routes.reserve(book.sites.size());
    for (const auto& site : book.sites) {
        if (HasAcceptedLogin(book.logins, site.origin)) routes.push_back({site.token, site.origin});
    }
    return routes;
}

std::expected<RelaySite*, std::string> RelaySiteFor(LoginBook& book, const WebOrigin& origin) {
    for (auto& entry : book.sites) {
        if (SameOrigin(entry.origin, origin)) return &entry;
    }
    auto token = book.host.new_token();
    if (!token) return std::unexpected(token.error());
    book.sites.push_back(
        RelaySite{.origin = origin, .token = std::move(*token), .scripted = false});
    return &book.sites.back();
}

}  // namespace zelnory
