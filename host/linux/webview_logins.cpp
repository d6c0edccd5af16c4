#include "host/linux/webview_logins.h"

#include <glib.h>

#include <string>
#include <utility>

#include "host/core/page_origin/page_scripts.h"
#include "host/core/relay/held_logins.h"
#include "host/core/text/secret_text.h"
#include "host/linux/dialogs.h"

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

void AskSiteLogin(WebViewRecord& record, WebKitAuthenticationRequest* request) {
    const auto space = BasicLoginSpace(request, OnlyPendingSite(record.navigations, NowMs()));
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
    if (space) DropSiteLogin(record, space->origin, space->realm);
    AskCredentials(
        record.window->window, site, realm ? realm : "", previous_user,
        [held = ShareObject(request), &record, space](std::optional<Credentials> credentials) {
            WebKitAuthenticationRequest* request = held.get();
            if (credentials) {
                if (space) {
                    GiveLogin(record.logins.logins, space->origin, space->realm, credentials->user,
                              credentials->password);
                }
                if (const auto server = ServerAsking(request)) {
                    LoginAnswered(record.login_retry, server->host, EffectivePort(*server));
                }
                g_autoptr(WebKitCredential) credential =
                    webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                          WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
                webkit_authentication_request_authenticate(request, credential);
                WipeText(credentials->user);
                WipeText(credentials->password);
            } else {
                webkit_authentication_request_cancel(request);
            }
        });
}

void AcceptSiteLogins(WebViewRecord& record, const WebOrigin& origin) {
    if (!AcceptLogins(record.logins.logins, origin)) return;
    if (!record.relay) {
        auto relay = StartWebSocketRelay(
            {.network_session = webkit_web_view_get_network_session(record.view),
             .user_agent =
                 webkit_settings_get_user_agent(webkit_web_view_get_settings(record.view)),
             .held = &record.logins,
             .trust = &record.trust,
             .client_certificates = &record.client_certificates,
             .log = record.log,
             .refused = [&record](const WebOrigin& site, const std::string& realm) {
                 DropSiteLogin(record, site, realm);
             }});
        if (!relay) {
            LogError(*record.log, relay.error().message);
            return;
        }
        record.relay = std::move(*relay);
    }
    auto site = RelaySiteFor(record.logins, origin);
    if (!site) {
        LogError(*record.log, site.error().message);
        return;
    }
    if ((*site)->script) return;
    const auto source = WebSocketRelayScript(SerializeOrigin(origin),
                                             RelayBase(record.relay->port, (*site)->token));
    const auto pattern = UserScriptPattern(origin);
    const char* const allow[] = {pattern.c_str(), nullptr};
    (*site)->script.Reset(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(record.view),
                                           (*site)->script.Get());
}

void DropSiteLogin(WebViewRecord& record, const WebOrigin& origin, std::string_view realm) {
    DropLogin(record.logins.logins, origin, realm);
    if (HasAcceptedLogin(record.logins.logins, origin)) return;
    const auto serialized = SerializeOrigin(origin);
    for (auto& site : record.logins.sites) {
        if (!site.script || SerializeOrigin(site.origin) != serialized) continue;
        webkit_user_content_manager_remove_script(
            webkit_web_view_get_user_content_manager(record.view), site.script.Get());
        site.script.Reset();
    }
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
