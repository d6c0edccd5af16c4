// The WebView2 web view that covers the main window: created once at start-up, kept until
// the process ends.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "host/core/page_origin/page_origin.h"
#include "host/core/run/logs.h"
#include "host/core/run/ui_queue.h"
#include "host/core/session/webview_session.h"
#include "host/core/windows/runtime_version.h"
#include "host/windows/com.h"
#include "host/windows/main_window.h"
#include "host/windows/page_origin.h"

namespace zelnory::windows_host {

struct WebViewRecord {
    MainWindow* window = nullptr;
    HWND window_handle = nullptr;
    std::vector<std::wstring> browser_arguments;
    std::wstring user_data_folder;
    std::optional<RuntimeVersion> installed_version;  // none when no runtime was found
    ComRef<webview2::ICoreWebView2Environment> environment;
    ComRef<webview2::ICoreWebView2Controller> controller;
    ComRef<webview2::ICoreWebView2> webview;
    // One per subscribed event, in order. Never removed: the web view lives until the process
    // ends.
    std::vector<webview2::EventRegistrationToken> event_tokens;
    std::atomic<bool> ready = false;
    bool answer_permissions = false;
    WebViewSession session;  // what the events decide; set up when they are subscribed

    // the run's services
    ShellLog* shell_log = nullptr;
    StandardLog* standard_log = nullptr;
    UiQueue* ui_queue = nullptr;
    const PageOriginHandler* page_origin = nullptr;
};

// Creates the web view in the window, applies its settings and starts the first navigation.
// Every failure ends the process. Returns false only when a quit request came before the
// runtime reported the web view ready; the quit message is then posted again for the loop.
bool CreateWebView(WebViewRecord& record);

// Each does nothing before the controller exists.
void ResizeWebView(WebViewRecord& record);
void NotifyWebViewMoved(WebViewRecord& record);

}  // namespace zelnory::windows_host
