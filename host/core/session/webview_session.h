// What the web view does on its events, decided once for both hosts: the window shown once, on
// the first finished load; a content process lost before that, and the window shown anyway; one
// lost after it, and a page that says so; a page's message checked against the allowed origins,
// acted on and sent back. Each host turns
// its engine's event arguments into these calls and gives the session its own functions for
// what they decide (a function with nothing to do on a host is an empty lambda there).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/session/shell_messages.h"

namespace zelnory {

struct WebViewHost {
    std::function<void()> show;      // the window's first show
    std::function<void()> reveal;    // the view made visible, though no load has finished
    std::function<void()> activate;  // the window shown and brought forward
    std::function<void()> focus;     // the keyboard focus into the page
    std::function<void(std::string_view script)> run_script;  // in the top-level document
    std::function<void(std::string_view text)> post_to_page;  // to the top-level document
    std::function<void()> begin_move;                         // as if the caption were dragged
    std::function<void(WindowEdge edge)> begin_resize;        // as if that border were dragged
    std::function<void(std::string_view line)> log_error;     // the shell log
    // The page saying that the page open at `address` stopped, in `reason`'s words. Empty on a
    // host whose engine shows a page of its own when a content process ends.
    std::function<void(std::string_view address, std::string_view reason)> show_stopped_page;
};

struct WebViewSession {
    WebViewHost host;
    std::vector<std::string> allowed_origins;  // the page origin's
    bool started = false;                      // a load has finished (or failed)
    bool shown = false;                        // the window has been shown
    bool stopped_page_asked = false;  // the stopped page was asked for, and has not loaded yet
};

// A main-frame load finished or failed: the first one shows the window, later ones nothing.
void LoadFinished(WebViewSession& session);

// Why the process that ran the pages ended, as far as the engine tells.
enum class ContentLoss {
    Ended,        // it crashed, or was killed (the system's out-of-memory killer among others)
    OutOfMemory,  // the engine ended it for going over its memory limit
};

// The user's words for a lost content process.
std::string_view ContentLossReason(ContentLoss loss);

// The process that ran the pages ended, while `address` was open. Before the first finished
// load nothing else would ever show the window: it is shown now, with whatever the view holds.
// After it, the view would go on showing a page nothing runs any more: the stopped page is
// shown, with the address that was open (the one a failed-load or stopped page was shown for,
// when the lost page was one of those). Nothing is loaded again on its own: a process lost
// before the stopped page has loaded is logged and left, so that an engine that cannot keep a
// process does not loop; "Try again" on that page is the user's.
void ContentProcessLost(WebViewSession& session, std::string_view address, ContentLoss loss);

// A message a page posted, as its host read it. `top` and `sender` are the top-level
// document's and the sending document's addresses, nullopt where the engine could not tell
// (the host has logged why); `text` is nullopt for a message that is not text.
struct PageMessage {
    std::optional<std::string> top;
    std::optional<std::string> sender;
    std::optional<std::string> text;
    bool has_objects = false;  // objects came with it (a file drop)
};

// A message from a document that is not allowed is logged; only text from allowed documents
// without objects is acted on; every text goes back to the top-level document, whatever became
// of it.
void PageMessageArrived(WebViewSession& session, const PageMessage& message);

// A host's value for each window edge, by name, so no table depends on the order of the
// enumeration.
template <typename T>
struct EdgeValues {
    T top, bottom, left, right, top_left, top_right, bottom_left, bottom_right;
};

template <typename T>
constexpr T EdgeValue(const EdgeValues<T>& values, WindowEdge edge) {
    switch (edge) {
        case WindowEdge::Top:
            return values.top;
        case WindowEdge::Bottom:
            return values.bottom;
        case WindowEdge::Left:
            return values.left;
        case WindowEdge::Right:
            return values.right;
        case WindowEdge::TopLeft:
            return values.top_left;
        case WindowEdge::TopRight:
            return values.top_right;
        case WindowEdge::BottomLeft:
            return values.bottom_left;
        case WindowEdge::BottomRight:
            return values.bottom_right;
    }
    return values.top;
}

}  // namespace zelnory
