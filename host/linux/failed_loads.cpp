#include "host/linux/failed_loads.h"

#include <string>

#include "host/core/page_origin/failed_load.h"
#include "host/linux/page_origin.h"

namespace zelnory::linux_host {
namespace {

// Runs on every page before its own scripts, and acts only on the launcher of our origin: the
// module script that makes the field runs before DOMContentLoaded, so the field is there then.
constexpr const char* kLauncherAddressScript = R"js((() => {
  if (location.protocol !== "zelnory:" || location.host !== "zelnory.localhost" ||
      location.pathname !== "/") return;
  const match = /^#address=([^#]*)$/.exec(location.hash);
  if (!match) return;
  let address;
  try {
    address = decodeURIComponent(match[1]);
  } catch {
    return;
  }
  document.addEventListener("DOMContentLoaded", () => {
    const input = document.getElementById("url-input");
    if (!input) return;
    input.value = address;
    input.focus();
    input.setSelectionRange(address.length, address.length);
  }, { once: true });
})();)js";

}  // namespace

bool ExplainsFailedLoad(const GError* error) {
    if (!error) return false;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
    // a response the policy turned away (a download) ends the load this way; other policy
    // errors (a restricted port, a scheme the engine cannot show) are failures to explain
    return !g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

bool ShowFailedLoad(WebKitWebView* view, ShellLog& log, std::string_view address,
                    std::string_view reason) {
    if (!ShowsFailedLoadPage(kLinuxPageOrigin, address)) return false;
    LogWarning(log, "could not load " + std::string{address} + ": " + std::string{reason});
    const auto page = FailedLoadAddress(kLinuxPageOrigin, address, reason);
    webkit_web_view_load_uri(view, page.c_str());
    return true;
}

void ShowStoppedPage(WebKitWebView* view, ShellLog& log, std::string_view address,
                     std::string_view reason) {
    LogWarning(log, "the page of " + std::string{address} + " stopped: " + std::string{reason});
    const auto page = StoppedPageAddress(kLinuxPageOrigin, address, reason);
    webkit_web_view_load_uri(view, page.c_str());
}

void AddLauncherAddressScript(WebKitUserContentManager* content) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(kLauncherAddressScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
}

}  // namespace zelnory::linux_host
