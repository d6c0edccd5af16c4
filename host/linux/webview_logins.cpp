#include "host/linux/webview_logins.h"

#include <glib.h>

#include <string>
#include <utility>

#include "host/core/text/secret_text.h"
#include "host/linux/dialogs.h"
#include "host/linux/relay/held_credentials.h"

namespace zelnory::linux_host {
namespace {

std::optional<WebOrigin> ServerAsking(WebKitAuthenticationRequest* request) {
    g_autoptr(WebKitSecurityOrigin) origin =
        webkit_authentication_request_get_security_origin(request);
    if (!origin) return std::nullopt;
    g_autofree char* text = webkit_security_origin_to_string(origin);
    return text ? OriginOf(text) : std::nullopt;
}

}  // namespace

void PrepareSiteLogins(SiteLogins& logins, const SiteLoginsInputs& inputs) {
    SiteLogins* self = &logins;
    WebKitWebView* view = inputs.view;
    ShellLog* log = inputs.log;
    logins.book.host = {
        .start_relay = [self, inputs]() -> std::expected<int, std::string> {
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
            if (!relay) return std::unexpected(relay.error().message);
            self->relay = std::move(*relay);
            return self->relay->port;
        },
        .new_token = [] { return NewRelayToken(); },
        .add_relay_script =
            [self, view](const WebOrigin& site, std::string_view source, std::string_view pattern) {
                const std::string text{source};
                const std::string allowed{pattern};
                const char* const allow[] = {allowed.c_str(), nullptr};
                UserScriptOwner script{webkit_user_script_new(
                    text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr)};
                webkit_user_content_manager_add_script(
                    webkit_web_view_get_user_content_manager(view), script.Get());
                self->scripts.emplace_back(site, std::move(script));
            },
        .remove_relay_script =
            [self, view](const WebOrigin& site) {
                std::erase_if(self->scripts, [&](auto& entry) {
                    if (!SameOrigin(entry.first, site)) return false;
                    webkit_user_content_manager_remove_script(
                        webkit_web_view_get_user_content_manager(view), entry.second.Get());
                    return true;
                });
            },
        .log_error = [log](std::string_view line) { LogError(*log, line); },
    };
}

void AskSiteLogin(SiteLogins& logins, GtkWindow* parent, WebKitAuthenticationRequest* request) {
    const auto space = BasicLoginSpace(request, UnnamedSite(logins.book, NowMs()));
    std::string site = webkit_authentication_request_get_host(request);
    if (const auto port = webkit_authentication_request_get_port(request); port > 0) {
        site += ":" + std::to_string(port);
    }
    if (site.empty() && space) {  // an IPv6 address
        site = HostInAddress(space->origin.host);
        if (space->origin.port > 0) site += ":" + std::to_string(space->origin.port);
    }
    const char* realm = webkit_authentication_request_get_realm(request);
    std::string previous_user;
    g_autoptr(WebKitCredential) proposed =
        webkit_authentication_request_get_proposed_credential(request);
    if (const char* user = proposed ? webkit_credential_get_username(proposed) : nullptr) {
        previous_user = user;
    }
    // WebKit asks only when it holds no login for the space or the one it sent was refused
    if (space) LoginAsked(logins.book, *space);
    AskCredentials(
        parent, site, realm ? realm : "", previous_user,
        [held = ShareObject(request), &logins, space](std::optional<Credentials> credentials) {
            WebKitAuthenticationRequest* request = held.get();
            if (!credentials) return webkit_authentication_request_cancel(request);
            LoginGiven(logins.book, space, ServerAsking(request), credentials->user,
                       credentials->password);
            g_autoptr(WebKitCredential) credential =
                webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                      WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
            webkit_authentication_request_authenticate(request, credential);
            WipeText(credentials->user);
            WipeText(credentials->password);
        });
}

std::optional<WebOrigin> OriginOfAddress(const char* address) {
    auto origin = address ? OriginOf(address) : std::nullopt;
    if (!origin || !IsRelayableOrigin(*origin)) return std::nullopt;
    return origin;
}

std::int64_t NowMs() {
    return g_get_monotonic_time() / 1000;
}

}  // namespace zelnory::linux_host
