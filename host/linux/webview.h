// The web view: WebKitGTK 6.0 inside the main window, with the program's user data folder,
// settings, page origin and event handling.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "host/core/error.h"
#include "host/core/page_origin/page_origin.h"
#include "host/core/run/logs.h"
#include "host/core/run/ui_queue.h"
#include "host/core/session/webview_session.h"
#include "host/linux/certificates/certificate_trust.h"
#include "host/linux/certificates/client_certificates.h"
#include "host/linux/main_window.h"
#include "host/linux/new_windows.h"
#include "host/linux/page_origin.h"
#include "host/linux/web_messages.h"
#include "host/linux/webview_logins.h"

namespace zelnory::linux_host {

struct WebViewRecord {
    MainWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string data_folder;   // cookies, storage: $XDG_DATA_HOME/<executable's file name>
    std::string cache_folder;  // $XDG_CACHE_HOME/<executable's file name>
    WebViewSession session;    // what the view's events decide
    ShellLog* log = nullptr;
    PageOriginService page_origin;
    WebMessageRoute messages;
    // The logins the user gave, for the sites' WebSockets, and the relay that carries them.
    SiteLogins logins;
    // The certificates the user trusts for a server though the system does not.
    CertificateTrust trust;
    bool asking_certificate = false;  // one question at a time
    // The client certificates the user chose: remembered by path, and given in this run.
    ClientCertificates client_certificates;
    std::string last_navigation;  // the address of the latest navigation, until it answers
    // The page's requests for new windows, opened in the user's browser.
    NewWindows new_windows;
};

struct WebViewInputs {
    MainWindow* window = nullptr;
    const PageOriginHandler* handler = nullptr;
    UiQueue* ui_queue = nullptr;
    ShellLog* log = nullptr;
    Colour background;
};

// Creates the web view in the main window and starts the first navigation to the page
// origin's root. The record lives until the process ends.
Result<std::unique_ptr<WebViewRecord>> CreateWebView(const WebViewInputs& inputs);

}  // namespace zelnory::linux_host
