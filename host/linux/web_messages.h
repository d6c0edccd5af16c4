// Messages from pages to the host. WebKit's message handlers do not name the frame that
// sent a message, so the sender's address is read by a script of ours that runs in an
// isolated script world in every frame: pages cannot reach into that world, and the only
// handler the host registers lives there. The top-level document's address comes from the
// web view itself.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "host/core/session/webview_session.h"

namespace zelnory::linux_host {

struct WebMessageRoute {
    WebKitWebView* view = nullptr;
    WebViewSession* session = nullptr;  // decides what becomes of each message
};

// Adds the document-created scripts (the chrome.webview stand-in and the external.invoke
// line, in every frame before the page's own scripts) and the isolated message handler.
// The route must outlive the web view.
void AttachWebMessages(WebKitUserContentManager* manager, WebMessageRoute& route);

// Runs a script in the top-level document.
void RunPageScript(WebKitWebView* view, std::string_view script);

// Posts text to the top-level document as a "message" event of window.chrome.webview.
void PostWebMessage(WebKitWebView* view, std::string_view text);

}  // namespace zelnory::linux_host
