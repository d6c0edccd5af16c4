// Where the web view keeps its browser data, and the start of its environment through the
// installed runtime's client library.
#pragma once

#include <string>

#include "host/core/error.h"
#include "host/windows/webview.h"

namespace zelnory::windows_host {

// %AppData%\<executable's file name>; a path that cannot be read ends the process.
std::wstring WorkOutUserDataFolder(WebViewRecord& record);

// Loads the runtime's client library and asks it for the environment; the completion handler
// runs later, from the UI thread's messages.
Result<void> StartEnvironment(
    WebViewRecord& record, webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

}  // namespace zelnory::windows_host
