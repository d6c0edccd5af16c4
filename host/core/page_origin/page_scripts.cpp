#include "host/core/page_origin/page_scripts.h"

#include "host/core/text/script_string.h"

namespace zelnory {

std::string_view BridgeScript() {
    static constexpr std::string_view script = R"js((() => {
  "use strict";
  const channel = () => {
    if (window.chrome && window.chrome.webview) {
      return (text) => window.chrome.webview.postMessage(text);
    }
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.zelnory) {
      return (text) => handlers.zelnory.postMessage(text);
    }
    return null;
  };
  const zelnory = (window.zelnory = window.zelnory || {});
  zelnory.postMessage = (text) => {
    const send = channel();
    if (send) send(String(text));
  };
})();
)js";
    return script;
}

std::string_view RuntimeScript() {
    static constexpr std::string_view script = R"js((() => {
  "use strict";
  const zelnory = (window.zelnory = window.zelnory || {});
  const send = (text) => {
    if (typeof zelnory.postMessage === "function") zelnory.postMessage(text);
  };
  let bindings = {};
  try {
    bindings = JSON.parse(window.zelnoryBindings || "{}");
  } catch {
    bindings = {};
  }
  zelnory.bindings = bindings;

  // Window control: the host moves or sizes the window as if its caption or a border had
  // been dragged.
  zelnory.window = {
    startMove: () => send("drag"),
    startResize: (edge) => send("resize:" + String(edge)),
  };

  // Elements whose computed style names the drag property take the window along when the
  // primary button goes down on them; the host tells the property name in its answer to
  // the ready message.
  const styles = { drag: "--zelnory-draggable", value: "drag" };
  zelnory.setDragStyles = (names) => {
    if (names && typeof names.drag === "string") styles.drag = names.drag;
    if (names && typeof names.value === "string") styles.value = names.value;
  };
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const value = getComputedStyle(event.target).getPropertyValue(styles.drag).trim();
    if (value === styles.value) {
      event.preventDefault();
      zelnory.window.startMove();
    }
  });

  send("runtime:ready");
})();
)js";
    return script;
}

std::string BindingsLine(std::string_view bindings_json) {
    return "window.zelnoryBindings=" + ScriptStringLiteral(bindings_json, '\'') + ";\n";
}

std::string WebSocketRelayScript(std::string_view page_origin, std::string_view relay_base) {
    static constexpr std::string_view body = R"js(
  if (window.top !== window || location.origin !== origin) return;
  const socketScheme = origin.startsWith("https:") ? "wss:" : "ws:";
  const Native = window.WebSocket;
  // The address the engine would connect to, read as the engine reads it; null for one that
  // goes elsewhere (or that the engine refuses, so that it refuses it as it would).
  const relayed = (address) => {
    let url;
    try {
      url = new URL(address, document.baseURI);
    } catch {
      return null;
    }
    const scheme = url.protocol === "http:" ? "ws:" : url.protocol === "https:" ? "wss:" : url.protocol;
    if (scheme !== socketScheme || url.host !== location.host || url.hash !== "") return null;
    return relay + url.pathname + url.search;
  };
  // A proxy keeps the constructor's own name, prototype, constants and subclassing.
  const WebSocket = new Proxy(Native, {
    construct(target, args, newTarget) {
      if (args.length > 0) {
        const address = relayed(String(args[0]));
        if (address !== null) args = [address, ...args.slice(1)];
      }
      return Reflect.construct(target, args, newTarget);
    },
  });
  window.WebSocket = WebSocket;
})();
)js";
    return "(() => {\n  \"use strict\";\n  const origin = " + ScriptStringLiteral(page_origin) +
           ";\n  const relay = " + ScriptStringLiteral(relay_base) + ";" + std::string{body};
}

std::string_view FallbackPage() {
    static constexpr std::string_view page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>index.html not found</title>
<style>
html, body { margin: 0; height: 100%; }
body {
  display: flex; flex-direction: column; align-items: center; justify-content: center;
  background: #1b2636; color: #fff; text-align: center;
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Ubuntu, sans-serif;
}
h1 { font-size: 1.6em; font-weight: 600; margin: 0.6em 0 0.3em; }
p { margin: 0; color: #c8d0dc; }
</style>
</head>
<body>
<svg width="120" height="96" viewBox="0 0 120 96" role="img" aria-label="An empty terminal window">
<rect x="2" y="2" width="116" height="92" rx="8" fill="#111" stroke="#5a6a80" stroke-width="2"/>
<rect x="10" y="18" width="100" height="68" rx="3" fill="#303030"/>
<circle cx="14" cy="10" r="3" fill="#e06c5a"/><circle cx="24" cy="10" r="3" fill="#e0b65a"/>
<circle cx="34" cy="10" r="3" fill="#6ac06a"/>
<path d="M20 34 l10 8 l-10 8" fill="none" stroke="#9aa5b4" stroke-width="4"/>
<rect x="38" y="46" width="16" height="6" fill="#fff"/>
</svg>
<h1>index.html not found</h1>
<p>Please try reloading the page</p>
</body>
</html>
)html";
    return page;
}

}  // namespace zelnory
