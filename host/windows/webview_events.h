// The web view's events: page messages, permissions, the page origin's requests, the first
// navigation, process failures and keys.
#pragma once

#include "host/windows/webview.h"

namespace zelnory::windows_host {

// Subscribes the program's handlers, in a fixed order, and keeps their tokens in the record.
void SubscribeWebViewEvents(WebViewRecord& record);

}  // namespace zelnory::windows_host
