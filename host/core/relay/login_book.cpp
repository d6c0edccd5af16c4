#include "host/core/relay/login_book.h"

#include <utility>

#include "host/core/page_origin/page_scripts.h"
#include "host/core/text/display_text.h"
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

bool SameSpace(const LoginSpace& a, const LoginSpace& b) {
    return a.realm == b.realm && SameOrigin(a.origin, b.origin);
}

RefusedRemembered* RefusedOf(LoginBook& book, const LoginSpace& space) {
    for (auto& entry : book.refused) {
        if (SameSpace(entry.space, space)) return &entry;
    }
    return nullptr;
}

// The remembered login held for the space was refused: it is not sent again this run.
void RefuseRemembered(LoginBook& book, const LoginSpace& space) {
    const HeldLogin* held = HeldLoginOf(book.logins, space.origin, space.realm);
    if (!held || !held->remembered) return;
    std::string line = ServerText(space.origin);
    if (!space.realm.empty()) line += " (\u201C" + DisplayText(space.realm) + "\u201D)";
    book.host.log_error(line + " refused the remembered login; asking for another");
    if (auto* entry = RefusedOf(book, space)) {
        entry->user = held->user;
        entry->told = false;
    } else {
        book.refused.push_back({.space = space, .user = held->user});
    }
}

// The keyring's part of the site's newly accepted logins: a login to remember is written; one
// typed without it where the remembered one was refused (the space is still marked refused, as
// only an acceptance here clears the mark) is forgotten there.
void KeepAccepted(LoginBook& book, const WebOrigin& site) {
    for (auto& login : book.logins.entries) {
        if (!login.accepted || !SameOrigin(login.origin, site)) continue;
        const LoginSpace space{login.origin, login.realm};
        if (login.remember) {
            book.host.remember_login(space, login.user, login.password);
            login.remember = false;
            login.remembered = true;
        } else if (!login.remembered && RefusedOf(book, space)) {
            book.host.forget_login(space);
        } else {
            continue;
        }
        std::erase_if(book.refused, [&](RefusedRemembered& entry) {
            if (!SameSpace(entry.space, space)) return false;
            WipeText(entry.user);
            return true;
        });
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
    if (!AcceptLogins(book.logins, site)) return;
    KeepAccepted(book, site);
    Relay(book, site);
}

std::optional<WebOrigin> UnnamedSite(const LoginBook& book, std::int64_t now_ms) {
    return OnlyPendingSite(book.navigations, now_ms);
}

LoginQuestion LoginAsked(LoginBook& book, const std::optional<LoginSpace>& space,
                         std::string proposed_user) {
    if (!space) return {.user = std::move(proposed_user)};
    RefuseRemembered(book, *space);
    Drop(book, space->origin, space->realm);
    if (auto* refused = RefusedOf(book, *space)) {
        const bool tell = !refused->told;
        refused->told = true;
        return {.offer_remember = book.keyring,
                .remember_ticked = true,
                .remembered_refused = tell,
                .user = tell ? refused->user : std::move(proposed_user)};
    }
    return {.look_up = book.keyring, .user = std::move(proposed_user)};
}

std::variant<RememberedLogin, LoginQuestion> RememberedLookedUp(LoginBook& book,
                                                                const LoginSpace& space,
                                                                KeyringFound found,
                                                                std::string proposed_user) {
    if (!found) {
        book.keyring = false;
        return LoginQuestion{.user = std::move(proposed_user)};
    }
    // refused meanwhile (a relayed handshake): not sent again
    if (!*found || RefusedOf(book, space)) {
        if (*found) {
            WipeText((*found)->user);
            WipeText((*found)->password);
        }
        return LoginQuestion{.offer_remember = true, .user = std::move(proposed_user)};
    }
    RememberedLogin login = std::move(**found);
    GiveLogin(book.logins, space.origin, space.realm, login.user, login.password).remembered = true;
    LoginAnswered(book.retry, space.origin.host, EffectivePort(space.origin));
    return login;
}

void LoginGiven(LoginBook& book, const std::optional<LoginSpace>& space,
                const std::optional<WebOrigin>& server, std::string user, std::string password,
                bool remember) {
    if (space) {
        GiveLogin(book.logins, space->origin, space->realm, user, password).remember = remember;
    }
    WipeText(user);
    WipeText(password);
    if (server) LoginAnswered(book.retry, server->host, EffectivePort(*server));
}

void RelayedLoginRefused(LoginBook& book, const WebOrigin& site, std::string_view realm) {
    RefuseRemembered(book, LoginSpace{site, std::string{realm}});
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

std::string RememberedLoginLabel(const LoginSpace& space, std::string_view user) {
    std::string label = "Zelnory: " + DisplayText(user) + " on " + ServerText(space.origin);
    if (!space.realm.empty()) label += " (" + DisplayText(space.realm) + ")";
    return label;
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
