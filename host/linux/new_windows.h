// A page's requests for a new window (window.open, a link with a new-window target): the
// program has one window, so the address opens in the user's default browser, through GIO's
// default handler for it (the desktop portal's, where there is one). Only http and https
// addresses; anything else is refused and logged.
//
// xterm.js opens a link in a window it opens empty and then sets the window's address. Such a
// window gets a web view of its own that is never shown: the first address it is sent to goes
// to the browser and the view is dropped. It is held 10 s at most, and at most 4 at once.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/run/logs.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {

struct NewWindows;

// An empty window's view, waiting for the address its page gives it.
struct WaitingWindow {
    NewWindows* owner = nullptr;
    GObjectOwner<WebKitWebView> view;
    SourceId timeout;
};

struct NewWindows {
    ShellLog* log = nullptr;
    std::vector<std::unique_ptr<WaitingWindow>> waiting;  // released when their address is known
};

// Answers the view's "create" signal. `windows` must outlive the view.
void AttachNewWindows(WebKitWebView* view, NewWindows& windows);

// Opens the address in the user's default browser; a failure is logged.
void OpenInBrowser(GtkWidget* from, ShellLog& log, const std::string& address);

}  // namespace zelnory::linux_host
