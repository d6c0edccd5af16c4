// Messages from pages to the host. WebKit's message handlers do not name the frame that
// sent a message, so the sender's address is read by a script of ours that runs in an
// isolated script world in every frame: pages cannot reach into that world, and the only
// handler the host registers lives there. The top-level document's address comes from the
// web view itself.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

#include "host/core/logs.h"

namespace zelnory::linux_host {

struct WebMessageRoute {
    WebKitWebView* view = nullptr;
    ShellLog* log = nullptr;
    std::vector<std::string> allowed_origins;
    // The shell's own page-message handling, for messages that pass the origin test.
    std::function<void(const std::string& text)> on_allowed_message;
};

// Adds the document-created scripts (the chrome.webview stand-in and the external.invoke
// line, in every frame before the page's own scripts) and the isolated message handler.
// The route must outlive the web view.
void AttachWebMessages(WebKitUserContentManager* manager, WebMessageRoute& route);

// Runs a script in the top-level document.
void RunPageScript(WebKitWebView* view, const std::string& script);

}  // namespace zelnory::linux_host
