// The web view's events: permissions, logins and certificates asked for, navigation and
// response decisions, loads finished or failed, the web process lost; what they do to the
// window and the page is the session's to decide.
#pragma once

#include "host/linux/webview.h"

namespace zelnory::linux_host {

// Sets up the record's session with this host's functions and connects the handlers.
void SubscribeWebViewEvents(WebViewRecord& record);

}  // namespace zelnory::linux_host
