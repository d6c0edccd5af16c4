// Launcher page: one address field and a "Go" button. The default address is filled in
// when the program is built.
const defaultServer = "@ZELNORY_DEFAULT_SERVER@";

// Module preload for engines without native support. The launcher has no modulepreload
// links, so this only matters if one is ever added.
(() => {
  const link = document.createElement("link");
  if (link.relList && link.relList.supports && link.relList.supports("modulepreload")) return;
  const preload = (element) => {
    if (element.dataset.preloaded) return;
    element.dataset.preloaded = "true";
    const init = {};
    if (element.integrity) init.integrity = element.integrity;
    if (element.referrerPolicy) init.referrerPolicy = element.referrerPolicy;
    if (element.crossOrigin === "use-credentials") init.credentials = "include";
    else if (element.crossOrigin === "anonymous") init.credentials = "omit";
    else init.credentials = "same-origin";
    fetch(element.href, init).catch(() => {});
  };
  for (const element of document.querySelectorAll('link[rel="modulepreload"]')) preload(element);
  new MutationObserver((mutations) => {
    for (const mutation of mutations) {
      for (const node of mutation.addedNodes) {
        if (node.tagName === "LINK" && node.rel === "modulepreload") preload(node);
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();

// Exactly the characters that ECMAScript's trim removes, written out so that the result
// does not depend on the engine's Unicode version.
const edgeSpace =
  /^[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+|[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+$/g;

function normaliseAddress(text) {
  const trimmed = text.replace(edgeSpace, "");
  if (trimmed.startsWith("http://") || trimmed.startsWith("https://")) return trimmed;
  return "https://" + trimmed;
}

document.querySelector("#app").innerHTML = `
  <div id="toolbar">
    <input id="url-input" type="text" value="${defaultServer}" autocomplete="off" />
    <button id="go-button">Go</button>
  </div>
  <div id="browser-area">Input your ttyd url then GO</div>
`;

const input = document.getElementById("url-input");
const button = document.getElementById("go-button");

// The host as a browser's URL parser finds it in an http(s) address: tab, LF and CR are
// dropped wherever they stand, slashes and backslashes after the scheme are skipped, the
// authority ends at the first "/", "\", "?" or "#", and the host follows its last "@".
// A blank there, or a character that IDNA maps to a blank or refuses, leaves no usable
// host; some engines escape it ("my%20host") and open an address nobody meant, so the page
// refuses it itself. U+FEFF is dropped by IDNA and harmless.
const droppedByParser = /[\t\n\r]/g;
const unusableInHost = /[\v\f \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/;

function blankInHost(address) {
  const afterScheme = address.replace(droppedByParser, "").replace(/^https?:[/\\]*/, "");
  const authority = afterScheme.split(/[/\\?#]/, 1)[0];
  return unusableInHost.test(authority.slice(authority.lastIndexOf("@") + 1));
}

// An address that is not a valid URL leaves the page as it is; the field keeps its text.
function go() {
  const address = normaliseAddress(input.value);
  if (blankInHost(address)) return;
  try {
    window.location.href = address;
  } catch {
    // not a valid URL: nothing to open
  }
}

button.addEventListener("click", go);
input.addEventListener("keydown", (event) => {
  if (event.key === "Enter") go();
});
input.focus();
