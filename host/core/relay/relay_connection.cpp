#include "host/core/relay/relay_connection.h"

#include <utility>

#include "host/core/relay/relay_limits.h"
#include "host/core/text/secret_text.h"

namespace zelnory {
namespace {

using State = RelayConnectionState;

void Forget(RelayBook& book, const std::string& site) {
    if (auto entry = book.relayed.find(site); entry != book.relayed.end() && --entry->second == 0) {
        book.relayed.erase(entry);
    }
}

// Stops everything of the connection; what is still in flight comes back to a state that
// expects nothing.
void End(RelayConnection& connection) {
    if (connection.state == State::Ended || connection.state == State::Piped) return;
    connection.state = State::Ended;
    connection.host.end();
}

void AnswerRefusal(RelayConnection& connection, int status) {
    connection.state = State::Answering;
    connection.upgrading = false;
    connection.host.arm_deadline(kRelayAnswerSeconds);
    connection.answer = RefusalAnswer(status);
    connection.host.write_answer(connection.answer);
}

// A refusal of the relay's own: `why` goes to the log, and names neither the token nor the
// login.
void Refuse(RelayConnection& connection, int status, std::string_view why) {
    connection.host.log_error("WebSocket relay: refused a handshake: " + std::string{why});
    AnswerRefusal(connection, status);
}

// Puts the site's login for the realm (or, with none named, the one accepted last) on the
// handshake. False when no such login is held.
bool UseLogin(RelayConnection& connection, std::optional<std::string_view> realm) {
    const HeldLogin* login = LoginFor(*connection.logins, connection.target, realm);
    if (!login) return false;
    WipeText(connection.authorization);
    connection.authorization = BasicAuthorization(login->user, login->password);
    connection.realm = login->realm;
    return true;
}

void DialSite(RelayConnection& connection) {
    connection.state = State::DialingSite;
    UpstreamHandshake handshake;
    // the path and query go on byte for byte as the page sent them
    handshake.target = connection.decision.upstream_target;
    handshake.host = HostHeader(connection.decision.origin);
    handshake.origin = connection.decision.origin;
    handshake.protocols = connection.request.protocols;
    handshake.extensions = connection.request.extensions;
    handshake.authorization = connection.authorization;
    handshake.cookie = connection.cookies;
    handshake.user_agent = connection.user_agent;
    // A redirect is never followed (it would carry the login elsewhere): a browser fails such
    // a handshake, and so does the dial, which takes only a 101.
    connection.host.dial_site(handshake);
    WipeText(handshake.authorization);
}

// The site refused the login with a 401 naming a realm: a login of the site for that realm is
// tried once if it was not the one sent; the one sent is dropped if the realm was its own.
bool TryAnotherRealm(RelayConnection& connection, const UpstreamAnswer& answer) {
    const auto realm = BasicChallengeRealm(answer.challenge);
    if (!realm) return false;
    if (*realm == connection.realm) {
        connection.host.login_refused(connection.target, *realm);
        return false;
    }
    if (connection.other_realm_tried || !UseLogin(connection, *realm)) return false;
    connection.other_realm_tried = true;
    DialSite(connection);
    return true;
}

// The site's outcome is known: the watch on the page stops, and the page is told once it has.
void Settle(RelayConnection& connection, int refusal_status) {
    connection.refusal_status = refusal_status;
    connection.state = State::SiteAnswered;
    connection.host.stop_watching();
}

// The whole head is in: refused at once unless it is a handshake for a route, from its site.
void Judge(RelayConnection& connection) {
    auto request = ParseRelayRequest(connection.received);
    if (!request) return Refuse(connection, request.error().status, request.error().why);
    connection.request = std::move(*request);
    const auto routes = connection.host.routes();
    std::optional<std::string_view> query;
    if (connection.request.query) query = *connection.request.query;
    std::optional<std::string_view> origin;
    if (connection.request.origin) origin = *connection.request.origin;
    connection.decision = DecideRelayHandshake(connection.request.path, query, origin, routes);
    if (!connection.decision.allowed) return Refuse(connection, 403, connection.decision.refusal);
    connection.target = routes[connection.decision.route].target;
    if (!UseLogin(connection, std::nullopt))
        return Refuse(connection, 403, "no login for the site");
    if (const auto site = connection.book->relayed.find(connection.decision.origin);
        site != connection.book->relayed.end() && site->second >= kRelaySiteSocketLimit) {
        return Refuse(connection, 503, "too many WebSockets to the site");
    }
    connection.state = State::ReadingCookies;
    connection.host.arm_deadline(kRelayUpstreamSeconds);
    connection.host.watch_page();
    connection.host.read_cookies(connection.decision.upstream_address);
}

}  // namespace

bool AdmitConnection(RelayBook& book) {
    if (book.connections >= kRelayConnectionLimit) return false;
    ++book.connections;
    return true;
}

void RelayedSocketEnded(RelayBook& book, const std::string& site) {
    --book.connections;
    Forget(book, site);
}

std::string_view RelayConnectionStateText(RelayConnectionState state) {
    switch (state) {
        case State::AwaitingHello:
            return "awaiting hello";
        case State::Securing:
            return "securing";
        case State::ReadingHead:
            return "reading head";
        case State::ReadingCookies:
            return "reading cookies";
        case State::DialingSite:
            return "dialing site";
        case State::AbandoningSite:
            return "abandoning site";
        case State::SiteAnswered:
            return "site answered";
        case State::Answering:
            return "answering";
        case State::Closing:
            return "closing";
        case State::Piped:
            return "piped";
        case State::Ended:
            return "ended";
    }
    return "unknown";
}

void RelayConnectionStarted(RelayConnection& connection) {
    connection.state = State::AwaitingHello;
    connection.host.arm_deadline(kRelayHandshakeSeconds);
}

void HelloArrived(RelayConnection& connection) {
    if (connection.state != State::AwaitingHello) return;
    connection.state = State::Securing;
    connection.host.start_tls();
}

void TlsUnavailable(RelayConnection& connection, std::string_view why) {
    if (connection.state != State::Securing) return;
    connection.host.log_error(why);
    End(connection);
}

void TlsShaken(RelayConnection& connection, bool shaken) {
    if (connection.state != State::Securing) return;
    if (!shaken) return End(connection);
    connection.state = State::ReadingHead;
    connection.host.read_head();
}

void HeadRead(RelayConnection& connection, std::string_view bytes) {
    if (connection.state != State::ReadingHead) return;
    if (bytes.empty()) return End(connection);
    connection.received.append(bytes);
    if (const auto length = RequestHeadLength(connection.received)) {
        // a page sends nothing more before its upgrade
        if (*length != connection.received.size()) {
            return Refuse(connection, 400, "data after the handshake");
        }
        return Judge(connection);
    }
    if (connection.received.size() >= kRelayHeadLimit) {
        return Refuse(connection, 431, "a request head over its limit");
    }
    connection.host.read_head();
}

void CookiesRead(RelayConnection& connection, std::optional<std::string> header) {
    if (connection.state == State::AbandoningSite) return Settle(connection, 504);
    if (connection.state != State::ReadingCookies) return;
    connection.cookies = header ? std::move(*header) : std::string{};
    DialSite(connection);
}

void SiteAnswered(RelayConnection& connection, SiteOutcome outcome) {
    const bool abandoned = connection.state == State::AbandoningSite;
    if (connection.state != State::DialingSite && !abandoned) {
        if (outcome.accepted) connection.host.close_site();
        return;
    }
    if (!outcome.accepted) {
        // The site refused (or could not be reached): so is the page, as it would have been.
        const int status = outcome.answer.status;
        if (abandoned) return Settle(connection, 504);  // said when the time ran out
        if (status == 401 && TryAnotherRealm(connection, outcome.answer)) return;
        connection.host.log_warning("WebSocket relay: " + outcome.error);
        return Settle(connection, status >= 400 && status < 600 ? status : 502);
    }
    // The page's answer is made now, from what the site agreed to: a value that cannot stand
    // in it refuses the page as a site that failed the handshake would.
    auto upgrade = SwitchingProtocolsAnswer(connection.host.accept(connection.request.key),
                                            outcome.answer.protocol, outcome.answer.extensions);
    if (!upgrade) {
        connection.host.close_site();
        connection.host.log_warning(
            "WebSocket relay: the site agreed to values a handshake cannot carry");
        return Settle(connection, 502);
    }
    connection.answer = std::move(*upgrade);
    connection.site_held = true;
    connection.extensions = std::move(outcome.answer.extensions);
    ++connection.book->relayed[connection.decision.origin];
    Settle(connection, 502);
}

void PageWatchEnded(RelayConnection& connection, bool stopped) {
    switch (connection.state) {
        case State::ReadingCookies:
        case State::DialingSite:
        case State::AbandoningSite:
            // gone, or talking out of turn: the site's handshake is abandoned with it
            return End(connection);
        case State::SiteAnswered:
            break;
        default:
            return;
    }
    if (!stopped) return End(connection);
    if (!connection.site_held) return AnswerRefusal(connection, connection.refusal_status);
    connection.state = State::Answering;
    connection.upgrading = true;
    connection.host.arm_deadline(kRelayAnswerSeconds);
    connection.host.write_answer(connection.answer);
}

void AnswerWritten(RelayConnection& connection, bool written) {
    if (connection.state != State::Answering) return;
    if (!written) return End(connection);
    if (!connection.upgrading) {
        connection.state = State::Closing;
        return connection.host.close_page();
    }
    // The connections are the pipe's from here on: it counts them, and closes them.
    connection.state = State::Piped;
    connection.site_held = false;
    connection.counted = false;
    connection.host.start_pipe(AgreesPerMessageDeflate(connection.extensions));
}

void PageClosed(RelayConnection& connection) {
    if (connection.state != State::Closing) return;
    End(connection);
}

void DeadlinePassed(RelayConnection& connection) {
    switch (connection.state) {
        case State::AwaitingHello:
        case State::Securing:
        case State::ReadingHead:
            connection.host.log_warning(
                "WebSocket relay: dropped a connection that sent no handshake in time");
            return End(connection);
        case State::ReadingCookies:
        case State::DialingSite:
            // the site's step is abandoned; the page is told once it has let go
            connection.host.log_warning(
                "WebSocket relay: the server did not answer the handshake in time");
            connection.state = State::AbandoningSite;
            return connection.host.abandon_site();
        case State::Answering:
        case State::Closing:
            return End(connection);
        case State::AbandoningSite:
        case State::SiteAnswered:
        case State::Piped:
        case State::Ended:
            return;
    }
}

void RelayConnectionGone(RelayConnection& connection) {
    if (connection.site_held) {
        // the page never came for the site's connection
        connection.site_held = false;
        connection.host.close_site();
        Forget(*connection.book, connection.decision.origin);
    }
    WipeText(connection.authorization);
    if (connection.counted) {
        connection.counted = false;
        --connection.book->connections;
    }
}

}  // namespace zelnory
