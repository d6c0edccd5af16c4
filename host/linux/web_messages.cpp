/*
 * Carries text both ways between pages and the host. A page's postMessage becomes a DOM event, a
 * relay script in an isolated world adds the frame's address and hands it to the registered
 * handler, and OnScriptMessage passes it to the session along with the view's own address. Answers
 * go back as a script that raises another DOM event, which the page-side shim turns into a
 * "message" event. The event names, the world name and the handler name must agree between the
 * scripts and the C++ calls.
 */
#include "host/linux/web_messages.h"

#include "host/core/page_origin/page_scripts.h"
#include "host/core/text/script_string.h"

namespace zelnory::linux_host {
namespace {

constexpr const char* kWorld = "zelnory";

// What the pages get in place of WebView2's window.chrome.webview: postMessage hands the
// message to our isolated world through a DOM event (strings cross worlds unchanged), and
// the host's answers come back the same way.
constexpr const char* kPageShim = R"js((() => {
  const chrome = (window.chrome = window.chrome || {});
  if (chrome.webview) return;
  const target = new EventTarget();
  document.addEventListener("zelnory-receive", (event) => {
    if (typeof event.detail === "string") {
      target.dispatchEvent(new MessageEvent("message", { data: event.detail }));
    }
  });
  chrome.webview = {
    postMessage(message) {
      const detail = typeof message === "string" ? "s" + message : "j" + JSON.stringify(message);
      document.dispatchEvent(new CustomEvent("zelnory-post", { detail }));
    },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
})();)js";

// Runs in the isolated world of every frame: the sender is this frame's own address.
constexpr const char* kIsolatedRelay = R"js(document.addEventListener("zelnory-post", (event) => {
  const detail = event.detail;
  if (typeof detail !== "string" || detail.length === 0) return;
  window.webkit.messageHandlers.zelnory.postMessage(
    { source: String(document.URL), kind: detail[0], text: detail.slice(1) });
}, true);)js";

// A property that is missing or not a string reads as empty, so a malformed message gives empty
// fields and not an error.
std::string StringProperty(JSCValue* object, const char* name) {
    g_autoptr(JSCValue) property = jsc_value_object_get_property(object, name);
    if (!property || !jsc_value_is_string(property)) return {};
    g_autofree char* value = jsc_value_to_string(property);
    return value ? value : "";
}

// The length is passed along, so the view needs no terminating null. A null world means the page's
// own; with no callback given, the script's result and its errors are dropped.
void Evaluate(WebKitWebView* view, std::string_view script, const char* world) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        world, nullptr, nullptr, nullptr, nullptr);
}

// The first character of the event's detail tells the kind. postMessage("hi") travels as "shi" and
// arrives as kind "s" with text "hi"; postMessage({a: 1}) travels as "j" and its JSON, and reaches
// the session with no text at all, which keeps it apart from an empty string.
void OnScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto& route = *static_cast<WebMessageRoute*>(data);
    if (!jsc_value_is_object(value)) return;
    const char* top = webkit_web_view_get_uri(route.view);
    PageMessageArrived(*route.session, {.top = std::string{top ? top : ""},
                                        .sender = StringProperty(value, "source"),
                                        .text = StringProperty(value, "kind") == "s"
                                                    ? std::optional{StringProperty(value, "text")}
                                                    : std::nullopt,
                                        .has_objects = false});
}

// Document start puts the script ahead of the page's own, so a page finds chrome.webview from its
// first line on. A null world selects the page's world.
void AddScript(WebKitUserContentManager* manager, const char* source, const char* world) {
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    g_autoptr(WebKitUserScript) script =
        world ? webkit_user_script_new_for_world(source, frames, time, world, nullptr, nullptr)
              : webkit_user_script_new(source, frames, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

void AttachWebMessages(WebKitUserContentManager* manager, WebMessageRoute& route) {
    AddScript(manager, kPageShim, nullptr);
    AddScript(manager, std::string{kExternalInvokeScript}.c_str(), nullptr);
    AddScript(manager, kIsolatedRelay, kWorld);
    // This name is the one the relay script uses under messageHandlers and the detail of the
    // signal connected below; changing one alone stops messages without an error.
    webkit_user_content_manager_register_script_message_handler(manager, "zelnory", kWorld);
    g_signal_connect(manager, "script-message-received::zelnory", G_CALLBACK(OnScriptMessage),
                     &route);
}

void RunPageScript(WebKitWebView* view, std::string_view script) {
    Evaluate(view, script, nullptr);
}

// Both worlds share the document, so an event raised in the isolated one reaches the shim's
// listener. The text goes in as a script literal, which keeps quotes and line breaks from ending
// the string early.
void PostWebMessage(WebKitWebView* view, std::string_view text) {
    Evaluate(view,
             "document.dispatchEvent(new CustomEvent(\"zelnory-receive\", { detail: " +
                 ScriptStringLiteral(text) + " }));",
             kWorld);
}

}  // namespace zelnory::linux_host
