/*
 * Turns engine events into calls on the host's functions, with the session's flags deciding which
 * calls are still due. Until the first load finishes, a lost content process reveals the window;
 * afterwards it leads to the stopped page instead. Page messages take a separate path: the origin
 * check decides whether a text may act as a shell command, and the text is then posted back either
 * way.
 */
#include "host/core/session/webview_session.h"

#include <string>
#include <utility>

#include "host/core/page_origin/failed_load.h"
#include "host/core/session/web_message_policy.h"

namespace zelnory {
namespace {

// The shell's own protocol, spoken by the page origin's runtime script.
void ActOnShellMessage(WebViewSession& session, std::string_view text) {
    const auto message = ParseShellMessage(text);
    if (!message) return;
    switch (message->kind) {
        case ShellMessage::Kind::Ready:
            session.host.run_script(kDragStylesScript);
            return;
        case ShellMessage::Kind::Move:
            session.host.begin_move();
            return;
        case ShellMessage::Kind::Resize:
            session.host.begin_resize(message->edge);
            return;
    }
}

}  // namespace

void LoadFinished(WebViewSession& session) {
    // Cleared ahead of the early return, because the stopped page's own load arrives when started
    // is already true; otherwise a later loss would only be logged.
    session.stopped_page_asked = false;
    if (session.started) return;
    session.started = true;
    session.shown = true;
    session.host.show();
    session.host.focus();
}

std::string_view ContentLossReason(ContentLoss loss) {
    switch (loss) {
        case ContentLoss::OutOfMemory:
            return "It ran out of memory: the engine ended the process that ran it for going "
                   "over its memory limit.";
        case ContentLoss::Ended:
            break;
    }
    return "The process that ran it ended: it crashed, or the system ended it.";
}

void ContentProcessLost(WebViewSession& session, std::string_view address, ContentLoss loss) {
    if (session.started) {
        if (!session.host.show_stopped_page) return;
        if (session.stopped_page_asked) {
            session.host.log_error(
                "the page's process ended again before the page saying so had loaded; nothing "
                "more is opened");
            return;
        }
        session.stopped_page_asked = true;
        // The lost address stands unless an origin yields a tried address for it; if several do,
        // the last one wins.
        std::string open{address};
        for (const auto& origin : session.allowed_origins) {
            if (auto tried = TriedAddressOf(origin, address)) open = std::move(*tried);
        }
        session.host.show_stopped_page(open, ContentLossReason(loss));
        return;
    }
    // Runs on every loss before the first finished load, while activating and focusing happen
    // once. Since started stays false, a later load still calls show and focus.
    session.host.reveal();
    if (session.shown) return;
    session.shown = true;
    session.host.activate();
    session.host.focus();
}

void PageMessageArrived(WebViewSession& session, const PageMessage& message) {
    // Stays false when either address is missing, so such a message is never acted on.
    bool allowed = false;
    if (message.top && message.sender) {
        const auto decision =
            DecideWebMessage(*message.top, *message.sender, session.allowed_origins);
        if (!decision.allowed) session.host.log_error(decision.log_line);
        allowed = decision.allowed;
    }
    // a page may post any value; only texts take part in the protocol
    if (!message.text) return;
    // with objects: a file drop, which this program does not take
    if (allowed && !message.has_objects) ActOnShellMessage(session, *message.text);
    session.host.post_to_page(*message.text);
}

}  // namespace zelnory
