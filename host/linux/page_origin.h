// The page origin on WebKitGTK: a private URI scheme, registered secure and CORS-enabled,
// whose requests the core's page-origin handler answers on a thread of their own; each
// answer is handed to WebKit on the UI thread.
#pragma once

#include <webkit/webkit.h>

#include <string_view>

#include "host/core/page_origin/page_origin.h"
#include "host/core/run/logs.h"
#include "host/core/run/ui_queue.h"

namespace zelnory::linux_host {

inline constexpr std::string_view kPageOriginScheme = "zelnory";
// WebKit refuses handlers for http itself, so the page origin lives under its own scheme.
inline constexpr std::string_view kLinuxPageOrigin = "zelnory://zelnory.localhost";
inline constexpr std::string_view kLinuxPageOriginStart = "zelnory://zelnory.localhost/";

struct PageOriginService {
    const PageOriginHandler* handler = nullptr;
    UiQueue* ui_queue = nullptr;
    ShellLog* log = nullptr;
};

// The service must outlive the web context.
void RegisterPageOriginScheme(WebKitWebContext* context, PageOriginService& service);

}  // namespace zelnory::linux_host
