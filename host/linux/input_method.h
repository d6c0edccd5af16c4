// The web view's input method: the toolkit's own (GTK's, or the one the desktop chose: IBus,
// Fcitx), with what it does told to the web engine in the order a browser shows it to pages
// (the core's composition relay decides that order). The toolkit's environment for input
// methods is set before GTK starts.
#pragma once

#include <webkit/webkit.h>

#include "host/linux/owners.h"

namespace zelnory::linux_host {

// IBus's GTK module answers keys in its own time unless told to answer each before the next
// (its "hybrid" default lets keys overtake each other, and loses those it forwards later).
// Set before GTK loads its input modules; a value the user chose stays.
void PrepareInputMethods();

// A context for the view, over the toolkit's input method for it.
GObjectOwner<WebKitInputMethodContext> NewInputMethodContext(WebKitWebView* view);

// The engine turns the spaces of a composition into no-break spaces in a text field whose
// spaces collapse, and the terminal's page (xterm.js) reads what its input field holds once a
// composition ends: its field is told to keep its spaces as typed, as a browser keeps them.
void KeepCompositionSpaces(WebKitUserContentManager* content);

}  // namespace zelnory::linux_host
