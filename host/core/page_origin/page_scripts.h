// The shell's own page-side scripts, served from a reserved folder of the page origin and
// inserted into the index document ahead of everything else.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

inline constexpr std::string_view kBridgeScriptPath = "/zelnory/bridge.js";
inline constexpr std::string_view kRuntimeScriptPath = "/zelnory/runtime.js";

// Gives page scripts `window.zelnory.postMessage(text)`, which reaches the native host
// through whichever web-message channel the web view offers, and does nothing where none
// exists.
std::string_view BridgeScript();

// The line every document gets before its own scripts: `window.external.invoke(text)` posts
// the text through the web view's message channel.
inline constexpr std::string_view kExternalInvokeScript =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// The page-side runtime: window-control calls, drag regions and the ready message. Served
// behind one line that assigns the description of the host's callable operations.
std::string_view RuntimeScript();

// `window.zelnoryBindings='<json>';` plus a line feed: the JSON as a single-quoted script string.
std::string BindingsLine(std::string_view bindings_json);

// The document-start script of a site the user logged in to: the page's WebSockets to that
// same site (ws for http, wss for https, same host and port, relative or absolute, any path)
// are opened on `relay_base` with the target's path and query appended; every other address,
// and everything else about the WebSocket objects, stays the engine's own. It does nothing in
// a frame or on a document of another origin than `page_origin`.
std::string WebSocketRelayScript(std::string_view page_origin, std::string_view relay_base);

// Served in place of a missing index document.
std::string_view FallbackPage();

}  // namespace zelnory
