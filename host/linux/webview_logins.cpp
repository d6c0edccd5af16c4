/*
 * Carries logins between WebKit's authentication requests, the login book, the keyring and the
 * dialog. PrepareSiteLogins must run first: it fills the book's host functions and the log that
 * AskSiteLogin later uses. AskSiteLogin then turns a request into a login space, a site text and a
 * realm, and lets the book choose between a keyring lookup and the dialog. Either path ends in
 * Authenticate or a cancel on the same request, often long after AskSiteLogin has returned, so the
 * callbacks share ownership of the request but merely refer to the SiteLogins.
 */
#include "host/linux/webview_logins.h"

#include <glib.h>

#include <string>
#include <utility>

#include "host/core/text/secret_text.h"
#include "host/linux/dialogs.h"
#include "host/linux/relay/held_credentials.h"
#include "host/linux/remembered_logins.h"

namespace zelnory::linux_host {
namespace {

// Yields nullopt when the request has no security origin or the origin has no text form, so
// callers must cope with an unknown server.
std::optional<WebOrigin> ServerAsking(WebKitAuthenticationRequest* request) {
    g_autoptr(WebKitSecurityOrigin) origin =
        webkit_authentication_request_get_security_origin(request);
    if (!origin) return std::nullopt;
    g_autofree char* text = webkit_security_origin_to_string(origin);
    return text ? OriginOf(text) : std::nullopt;
}

// The engine's request answered with the login, for the run only: the keyring is ours to keep.
void Authenticate(WebKitAuthenticationRequest* request, const std::string& user,
                  const std::string& password) {
    g_autoptr(WebKitCredential) credential = webkit_credential_new(
        user.c_str(), password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
}

}  // namespace

void PrepareSiteLogins(SiteLogins& logins, const SiteLoginsInputs& inputs) {
    // The callbacks below keep this address, and the book holding them is a member of the same
    // object, so the SiteLogins must neither move nor be copied once prepared.
    SiteLogins* self = &logins;
    WebKitWebView* view = inputs.view;
    ShellLog* log = inputs.log;
    logins.book.host = {
        .start_relay = [self, inputs]() -> std::expected<int, std::string> {
            // The relay reads logins from the same book that starts it, and reports a refused one
            // back through RelayedLoginRefused.
            auto relay = StartWebSocketRelay(
                {.network_session = webkit_web_view_get_network_session(inputs.view),
                 .user_agent =
                     webkit_settings_get_user_agent(webkit_web_view_get_settings(inputs.view)),
                 .logins = &self->book,
                 .trust = inputs.trust,
                 .client_certificates = inputs.client_certificates,
                 .log = inputs.log,
                 .refused = [self](const WebOrigin& site, const std::string& realm) {
                     RelayedLoginRefused(self->book, site, realm);
                 }});
            // A failed start returns before the assignment, so self->relay keeps what it held and
            // the book gets the message in place of a port.
            if (!relay) return std::unexpected(relay.error().message);
            self->relay = std::move(*relay);
            return self->relay->port;
        },
        .new_token = [] { return NewRelayToken(); },
        .add_relay_script =
            [self, view](const WebOrigin& site, std::string_view source, std::string_view pattern) {
                // A string_view need not end in a null character, which the C call requires, hence
                // the two copies.
                const std::string text{source};
                const std::string allowed{pattern};
                // WebKit reads the allow list up to the null entry; here it holds a single
                // pattern.
                const char* const allow[] = {allowed.c_str(), nullptr};
                UserScriptOwner script{webkit_user_script_new(
                    text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr)};
                webkit_user_content_manager_add_script(
                    webkit_web_view_get_user_content_manager(view), script.Get());
                // Stored after the add, because the move empties script. The entry keeps the very
                // pointer that removal has to name later.
                self->scripts.emplace_back(site, std::move(script));
            },
        .remove_relay_script =
            [self, view](const WebOrigin& site) {
                // The predicate also does the work: it takes a matching script out of the web view
                // while the entry still owns it, then erases the entry. Every entry of the site
                // goes; with none, nothing happens.
                std::erase_if(self->scripts, [&](auto& entry) {
                    if (!SameOrigin(entry.first, site)) return false;
                    webkit_user_content_manager_remove_script(
                        webkit_web_view_get_user_content_manager(view), entry.second.Get());
                    return true;
                });
            },
        .log_error = [log](std::string_view line) { LogError(*log, line); },
        .remember_login =
            [log](const LoginSpace& space, std::string_view user, std::string_view password) {
                RememberLogin(space, user, password, log);
            },
        .forget_login = [log](const LoginSpace& space) { ForgetRememberedLogin(space, log); },
    };
    logins.log = log;
}

namespace {

// The dialog for the question, and the engine told its answer.
void ShowLoginDialog(SiteLogins& logins, GtkWindow* parent,
                     std::shared_ptr<WebKitAuthenticationRequest> request,
                     std::optional<LoginSpace> space, std::string site, std::string realm,
                     LoginQuestion question) {
    const CredentialsQuestion asked{.site = std::move(site),
                                    .realm = std::move(realm),
                                    .user = std::move(question.user),
                                    .offer_remember = question.offer_remember,
                                    .remember_ticked = question.remember_ticked,
                                    .remembered_refused = question.remembered_refused};
    AskCredentials(parent, asked,
                   [held = std::move(request), &logins,
                    space = std::move(space)](std::optional<Credentials> credentials) {
                       // The shared reference keeps the request alive while the dialog is open.
                       WebKitAuthenticationRequest* request = held.get();
                       // A dismissed dialog cancels the request and leaves the book untold.
                       if (!credentials) return webkit_authentication_request_cancel(request);
                       // The book hears of the login before the engine does, and both read the
                       // strings, so wiping comes last.
                       LoginGiven(logins.book, space, ServerAsking(request), credentials->user,
                                  credentials->password, credentials->remember);
                       Authenticate(request, credentials->user, credentials->password);
                       WipeText(credentials->user);
                       WipeText(credentials->password);
                   });
}

}  // namespace

void AskSiteLogin(SiteLogins& logins, GtkWindow* parent, WebKitAuthenticationRequest* request) {
    // The space may be empty, for instance when the request is not for a Basic login; the steps
    // below allow for that.
    auto space = BasicLoginSpace(request, UnnamedSite(logins.book, NowMs()));
    std::string site = webkit_authentication_request_get_host(request);
    // Port 0 is left out: host example.org with port 8080 reads "example.org:8080", with port 0
    // just "example.org".
    if (const auto port = webkit_authentication_request_get_port(request); port > 0) {
        site += ":" + std::to_string(port);
    }
    if (site.empty() && space) {  // an IPv6 address
        site = HostInAddress(space->origin.host);
        if (space->origin.port > 0) site += ":" + std::to_string(space->origin.port);
    }
    // The realm may be null, which std::string must not be built from; it becomes empty text.
    const char* realm_text = webkit_authentication_request_get_realm(request);
    std::string realm = realm_text ? realm_text : "";
    std::string previous_user;
    g_autoptr(WebKitCredential) proposed =
        webkit_authentication_request_get_proposed_credential(request);
    // Stays empty when WebKit proposes no credential or one without a user name.
    if (const char* user = proposed ? webkit_credential_get_username(proposed) : nullptr) {
        previous_user = user;
    }
    // WebKit asks only when it holds no login for the space or the one it sent was refused
    auto question = LoginAsked(logins.book, space, previous_user);
    if (!question.look_up) {
        return ShowLoginDialog(logins, parent, ShareObject(request), std::move(space),
                               std::move(site), std::move(realm), std::move(question));
    }
    // The lookup answers through a callback, so request and window are shared into it and the
    // texts moved. It dereferences space, so look_up must come with a space.
    LookUpRememberedLogin(
        *space,
        [held = ShareObject(request), window = ShareObject(parent), &logins, space,
         site = std::move(site), realm = std::move(realm),
         previous_user = std::move(previous_user)](KeyringFound found) mutable {
            // The answer is either a login, sent at once without a dialog, or the question the
            // dialog should put.
            auto answer = RememberedLookedUp(logins.book, *space, std::move(found), previous_user);
            if (auto* login = std::get_if<RememberedLogin>(&answer)) {
                Authenticate(held.get(), login->user, login->password);
                WipeText(login->user);
                WipeText(login->password);
                return;
            }
            ShowLoginDialog(logins, window.get(), std::move(held), std::move(space),
                            std::move(site), std::move(realm),
                            std::move(std::get<LoginQuestion>(answer)));
        },
        logins.log);
}

std::optional<WebOrigin> OriginOfAddress(const char* address) {
    auto origin = address ? OriginOf(address) : std::nullopt;
    if (!origin || !IsRelayableOrigin(*origin)) return std::nullopt;
    return origin;
}

std::int64_t NowMs() {
    // GLib counts in microseconds: 2500900 becomes 2500. The value is no time of day, so compare
    // it just with other NowMs results.
    return g_get_monotonic_time() / 1000;
}

}  // namespace zelnory::linux_host
