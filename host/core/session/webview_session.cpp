#include "host/core/session/webview_session.h"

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
    if (session.started) return;
    session.started = true;
    session.shown = true;
    session.host.show();
    session.host.focus();
}

void ContentProcessLost(WebViewSession& session) {
    if (session.started) return;
    session.host.reveal();
    if (session.shown) return;
    session.shown = true;
    session.host.activate();
    session.host.focus();
}

void PageMessageArrived(WebViewSession& session, const PageMessage& message) {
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
