// A failed load explains itself: the failed-load page from the page origin, with the address
// that was tried and the engine's words; from there the user tries again or goes back to the
// launcher, which finds the tried address in its field.
#pragma once

#include <webkit/webkit.h>

#include <string_view>

#include "host/core/run/logs.h"

namespace zelnory::linux_host {

// Shows the failed-load page for a main-frame load of `address` that failed for `reason`.
// Returns false, showing nothing, where the page origin's own page failed.
bool ShowFailedLoad(WebKitWebView* view, ShellLog& log, std::string_view address,
                    std::string_view reason);

// Shows the stopped page: the page open at `address` lost its process, for `reason`.
void ShowStoppedPage(WebKitWebView* view, ShellLog& log, std::string_view address,
                     std::string_view reason);

// Whether the engine's error ends a load the user should hear about: not a load the user or
// the program cancelled, nor one the policy turned into something else (a download).
bool ExplainsFailedLoad(const GError* error);

// The launcher takes "#address=<encoded address>" into its field, for "Back to the launcher".
void AddLauncherAddressScript(WebKitUserContentManager* content);

}  // namespace zelnory::linux_host
