// Every request the web view reports: the user-agent token appended, and those addressed to
// the page origin answered from the embedded tree on a background thread of their own, the
// answer delivered on the UI thread.
#pragma once

#include "host/core/page_origin/page_origin.h"
#include "host/core/run/logs.h"
#include "host/core/run/ui_queue.h"
#include "host/windows/webview2_abi.h"

namespace zelnory::windows_host {

struct RequestInterception {
    webview2::ICoreWebView2Environment* environment = nullptr;
    const PageOriginHandler* handler = nullptr;
    ShellLog* log = nullptr;
    UiQueue* ui_queue = nullptr;
};

// Runs on the UI thread, inside the WebResourceRequested handler; returns at once.
void InterceptRequest(const RequestInterception& interception,
                      webview2::ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace zelnory::windows_host
