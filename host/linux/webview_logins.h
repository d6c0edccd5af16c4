// The sites' logins on this host: the user name and password dialog for a site that asks, the
// logins held for the WebSocket relay once a site accepts them, and let go of when it refuses
// them.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/core/relay/websocket_relay.h"
#include "host/linux/webview.h"

namespace zelnory::linux_host {

// A user name and password, for Basic, Digest and NTLM alike.
void AskSiteLogin(WebViewRecord& record, WebKitAuthenticationRequest* request);

// The site accepted the logins given for it (it answered a page with success): from now on its
// pages get the script that opens their WebSockets on the relay, which WebKit sends no
// credential on. Called while the page's response is decided, so the document it starts
// already has the script.
void AcceptSiteLogins(WebViewRecord& record, const WebOrigin& origin);

// The space's login is no longer right (the site asks for it again, or refused it): it is let
// go of, and with the site's last accepted login its pages lose the relay.
void DropSiteLogin(WebViewRecord& record, const WebOrigin& origin, std::string_view realm);

// The site of an http or https address, for the relay; nullopt for any other.
std::optional<WebOrigin> OriginOfAddress(const char* address);

// The monotonic clock in milliseconds, as pending navigations count time.
std::int64_t NowMs();

}  // namespace zelnory::linux_host
