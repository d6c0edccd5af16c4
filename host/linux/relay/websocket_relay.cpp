#include "host/linux/relay/websocket_relay.h"

#include <array>
#include <utility>
#include <vector>

#include "host/core/relay/held_logins.h"
#include "host/core/relay/relay_limits.h"
#include "host/core/relay/relay_request.h"
#include "host/core/relay/upstream_handshake.h"
#include "host/core/relay/websocket_relay.h"
#include "host/linux/errors.h"
#include "host/linux/owners.h"
#include "host/linux/relay/certificate.h"
#include "host/linux/relay/pipe.h"
#include "host/linux/relay/upstream.h"

namespace zelnory::linux_host {
namespace {

// What a connection to the relay is doing, for what its deadline ends.
enum class Phase {
    Handshake,  // the TLS hello and the request head
    Upstream,   // the site's answer to the relay's own handshake
    Answering,  // the answer being written
};

// One connection to the relay, from its arrival until it is the page end of a pipe or
// ends. Each step in flight holds it, and it is freed when the last lets go.
struct Arrival {
    WebSocketRelay* relay = nullptr;
    GObjectOwner<GSocketConnection> tcp;
    GObjectOwner<GIOStream> tls;
    GObjectOwner<GCancellable> cancellable{g_cancellable_new()};  // the page side's steps
    GObjectOwner<GCancellable> watch{
        g_cancellable_new()};  // the read that tells of the page leaving
    GObjectOwner<GCancellable> upstream_cancellable{g_cancellable_new()};
    SourceId deadline;
    Phase phase = Phase::Handshake;
    int holds = 1;        // the arrival itself, until it ends or becomes a pipe's
    bool done = false;    // ended or handed over: nothing more is started
    bool counted = true;  // its connection is counted here, not yet by a pipe
    bool timed_out = false;
    std::string received;
    std::array<char, 2048> chunk{};
    std::string answer;
    RelayRequest request;
    RelayDecision decision;
    WebOrigin target;
    std::string cookies;        // the site's, for its handshake
    std::string authorization;  // the login on the site's handshake, wiped at the end
    std::string realm;          // the realm of that login
    bool other_realm_tried = false;
    SiteConnection site;       // open once the site accepted, until the pipe takes it
    std::string early;         // the site's bytes that came with its answer
    std::string extensions;    // what the site agreed to, for the pipe's frame checks
    int refusal_status = 502;  // what the page is told when the site did not accept
};

// One relayed WebSocket to the site fewer.
void ForgetRelayed(WebSocketRelay& relay, const std::string& origin) {
    if (auto site = relay.relayed.find(origin);
        site != relay.relayed.end() && --site->second == 0) {
        relay.relayed.erase(site);
    }
}

// ---------------------------------------------------------------------------------------------
// The page's connection, from its arrival to its upgrade.

void Hold(Arrival* arrival) {
    ++arrival->holds;
}

void Drop(Arrival* arrival) {
    if (--arrival->holds > 0) return;
    if (arrival->site.tcp) {
        // the page never came for the site's connection
        CloseSiteConnection(arrival->site);
        ForgetRelayed(*arrival->relay, arrival->decision.origin);
    }
    WipeText(arrival->authorization);
    if (arrival->counted) --arrival->relay->connections;
    // the last hold lets go of the record, and the record of what it holds
    std::unique_ptr<Arrival>{arrival}.reset();
}

// Stops everything of the connection and shuts its socket down at once; the descriptor goes
// with the last step in flight, which the shutdown wakes (a TLS hello may be waited for in a
// worker thread, whose descriptor must not be closed under it).
void End(Arrival* arrival) {
    if (arrival->done) return;
    arrival->done = true;
    g_cancellable_cancel(arrival->cancellable.Get());
    g_cancellable_cancel(arrival->watch.Get());
    g_cancellable_cancel(arrival->upstream_cancellable.Get());  // the dial closes its connection
    g_socket_shutdown(g_socket_connection_get_socket(arrival->tcp.Get()), TRUE, TRUE, nullptr);
    Drop(arrival);
}

gboolean OnDeadline(gpointer data);
gboolean OnFirstBytes(GSocket*, GIOCondition, gpointer data);

void ArmDeadline(Arrival* arrival, Phase phase, unsigned seconds) {
    arrival->phase = phase;
    arrival->deadline.Reset(g_timeout_add_seconds(seconds, OnDeadline, arrival));
}

void OnAnswerClosed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    g_io_stream_close_finish(G_IO_STREAM(source), result, nullptr);
    End(arrival);
    Drop(arrival);
}

// Whether the answer to the page went out whole; if not, the connection is ended.
bool AnswerWritten(GObject* source, GAsyncResult* result, Arrival* arrival) {
    g_autoptr(GError) error = nullptr;
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
    const bool written = !error && !arrival->done;
    if (!written) End(arrival);
    return written;
}

void OnRefusalWritten(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    if (AnswerWritten(source, result, arrival)) {
        Hold(arrival);
        g_io_stream_close_async(arrival->tls.Get(), G_PRIORITY_DEFAULT, arrival->cancellable.Get(),
                                OnAnswerClosed, arrival);
    }
    Drop(arrival);
}

// Answers the page with a refusal and ends the connection with it.
void AnswerRefusal(Arrival* arrival, int status) {
    ArmDeadline(arrival, Phase::Answering, kRelayAnswerSeconds);
    arrival->answer = RefusalAnswer(status);
    Hold(arrival);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(arrival->tls.Get()),
                                    arrival->answer.data(), arrival->answer.size(),
                                    G_PRIORITY_DEFAULT, arrival->cancellable.Get(),
                                    OnRefusalWritten, arrival);
}

// A refusal of the relay's own: `why` goes to the log, and names neither the token nor the
// login.
void Refuse(Arrival* arrival, int status, std::string_view why) {
    LogError(*arrival->relay->log, "WebSocket relay: refused a handshake: " + std::string{why});
    AnswerRefusal(arrival, status);
}

void OnUpgradeWritten(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    if (!AnswerWritten(source, result, arrival)) return Drop(arrival);
    // The connections are the pipe's from here on: it counts them, and closes them.
    WebSocketRelay* relay = arrival->relay;
    PipeEnds ends;
    ends.page_tcp = RefObject(arrival->tcp.Get());
    ends.page = RefObject(arrival->tls.Get());
    ends.site = std::move(arrival->site);
    ends.early = std::move(arrival->early);
    ends.extension_bits = AgreesPerMessageDeflate(arrival->extensions);
    arrival->counted = false;
    arrival->done = true;
    StartRelayPipe(std::move(ends), relay->log, [relay, origin = arrival->decision.origin] {
        --relay->connections;
        ForgetRelayed(*relay, origin);
    });
    Drop(arrival);  // the step's hold
    Drop(arrival);  // the arrival's own
}

// The site answered (or did not) and the page is still there: it is told the outcome.
void Conclude(Arrival* arrival) {
    if (!arrival->site.tcp) return AnswerRefusal(arrival, arrival->refusal_status);
    ArmDeadline(arrival, Phase::Answering, kRelayAnswerSeconds);
    Hold(arrival);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(arrival->tls.Get()),
                                    arrival->answer.data(), arrival->answer.size(),
                                    G_PRIORITY_DEFAULT, arrival->cancellable.Get(),
                                    OnUpgradeWritten, arrival);
}

// While the site is asked, a read on the page's connection tells of the page leaving (a page
// sends nothing before its upgrade). It is cancelled once the site answered.
void OnPageWatch(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    // cancelled by the relay once the site's handshake settled, or by the deadline
    const bool settled = got < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (arrival->done) {
    } else if (settled) {
        Conclude(arrival);
    } else {
        // gone, or talking out of turn: the site's handshake is abandoned with it
        End(arrival);
    }
    Drop(arrival);
}

// The site's answer is in: the watch on the page ends, and the page is told.
void UpstreamSettled(Arrival* arrival) {
    g_cancellable_cancel(arrival->watch.Get());
}

bool TryAnotherRealm(Arrival* arrival, const UpstreamAnswer& answer);

// The site answered, or could not be asked, or the time ran out.
void OnUpstreamAnswered(Arrival* arrival, UpstreamOutcome outcome) {
    if (arrival->done) {
        CloseSiteConnection(outcome.connection);
        return Drop(arrival);
    }
    if (!outcome.connection.tcp) {
        // The site refused (or could not be reached): so is the page, as it would have been.
        const int status = outcome.answer.status;
        if (status == 401 && !arrival->timed_out && TryAnotherRealm(arrival, outcome.answer)) {
            return Drop(arrival);
        }
        if (!arrival->timed_out) {  // else said when the time ran out
            LogWarning(*arrival->relay->log, "WebSocket relay: " + outcome.error);
        }
        arrival->refusal_status = arrival->timed_out              ? 504
                                  : status >= 400 && status < 600 ? status
                                                                  : 502;
        UpstreamSettled(arrival);
        return Drop(arrival);
    }
    // The page's answer is made now, from what the site agreed to: a value that cannot stand
    // in it refuses the page as a site that failed the handshake would.
    auto upgrade = SwitchingProtocolsAnswer(WebSocketAccept(arrival->request.key),
                                            outcome.answer.protocol, outcome.answer.extensions);
    if (!upgrade) {
        CloseSiteConnection(outcome.connection);
        LogWarning(*arrival->relay->log,
                   "WebSocket relay: the site agreed to values a handshake cannot carry");
        arrival->refusal_status = 502;
        UpstreamSettled(arrival);
        return Drop(arrival);
    }
    arrival->answer = std::move(*upgrade);
    arrival->site = std::move(outcome.connection);
    arrival->early = std::move(outcome.early);
    arrival->extensions = std::move(outcome.answer.extensions);
    ++arrival->relay->relayed[arrival->decision.origin];
    UpstreamSettled(arrival);
    Drop(arrival);
}

void ConnectUpstream(Arrival* arrival) {
    WebSocketRelay& relay = *arrival->relay;
    UpstreamHandshake handshake;
    // the path and query go on byte for byte as the page sent them
    handshake.target = arrival->decision.upstream_target;
    handshake.host = HostHeader(arrival->decision.origin);
    handshake.origin = arrival->decision.origin;
    handshake.protocols = arrival->request.protocols;
    handshake.extensions = arrival->request.extensions;
    handshake.authorization = arrival->authorization;  // wiped by the dial when done
    handshake.cookie = arrival->cookies;
    handshake.user_agent = relay.user_agent;
    Hold(arrival);
    // A redirect is never followed (it would carry the login elsewhere): a browser fails such a
    // handshake, and so does the dial, which takes only a 101.
    OpenUpstream(arrival->target, std::move(handshake), relay.trust, relay.client_certificates,
                 arrival->upstream_cancellable.Get(), [arrival](UpstreamOutcome outcome) {
                     OnUpstreamAnswered(arrival, std::move(outcome));
                 });
}

void OnCookies(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    // an error leaves no cookies to send, as for a site that set none
    g_autoptr(GError) error = nullptr;
    g_autolist(SoupCookie) cookies =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    std::string header;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!header.empty()) header += "; ";
        header += soup_cookie_get_name(cookie);
        header += "=";
        header += soup_cookie_get_value(cookie);
    }
    if (arrival->done) {
    } else if (g_cancellable_is_cancelled(arrival->upstream_cancellable.Get())) {
        arrival->refusal_status = 504;
        UpstreamSettled(arrival);
    } else {
        arrival->cookies = std::move(header);
        ConnectUpstream(arrival);
    }
    Drop(arrival);
}

// Puts the site's login for the realm (or, with none named, the one accepted last) on the
// arrival's handshake. False when no such login is held.
bool UseLogin(Arrival* arrival, std::optional<std::string_view> realm) {
    const HeldLogin* login = LoginFor(arrival->relay->held->logins, arrival->target, realm);
    if (!login) return false;
    WipeText(arrival->authorization);
    arrival->authorization = BasicAuthorization(login->user, login->password);
    arrival->realm = login->realm;
    return true;
}

// The site refused the login with a 401 naming a realm: a login of the site for that realm is
// tried once if it was not the one sent; the one sent is dropped if the realm was its own.
bool TryAnotherRealm(Arrival* arrival, const UpstreamAnswer& answer) {
    const auto realm = BasicChallengeRealm(answer.challenge);
    if (!realm) return false;
    if (*realm == arrival->realm) {
        if (arrival->relay->refused) arrival->relay->refused(arrival->target, *realm);
        return false;
    }
    if (arrival->other_realm_tried || !UseLogin(arrival, *realm)) return false;
    arrival->other_realm_tried = true;
    ConnectUpstream(arrival);
    return true;
}

// The whole head is in: refused at once unless it is a handshake for a route, from its site.
void Judge(Arrival* arrival) {
    auto request = ParseRelayRequest(arrival->received);
    if (!request) return Refuse(arrival, request.error().status, request.error().why);
    arrival->request = std::move(*request);
    const auto routes = RelayRoutes(*arrival->relay->held);
    std::optional<std::string_view> query;
    if (arrival->request.query) query = *arrival->request.query;
    std::optional<std::string_view> origin;
    if (arrival->request.origin) origin = *arrival->request.origin;
    arrival->decision = DecideRelayHandshake(arrival->request.path, query, origin, routes);
    if (!arrival->decision.allowed) return Refuse(arrival, 403, arrival->decision.refusal);
    arrival->target = routes[arrival->decision.route].target;
    if (!UseLogin(arrival, std::nullopt)) return Refuse(arrival, 403, "no login for the site");
    if (const auto site = arrival->relay->relayed.find(arrival->decision.origin);
        site != arrival->relay->relayed.end() && site->second >= kRelaySiteSocketLimit) {
        return Refuse(arrival, 503, "too many WebSockets to the site");
    }
    ArmDeadline(arrival, Phase::Upstream, kRelayUpstreamSeconds);
    Hold(arrival);
    g_input_stream_read_async(g_io_stream_get_input_stream(arrival->tls.Get()),
                              arrival->chunk.data(), 1, G_PRIORITY_DEFAULT, arrival->watch.Get(),
                              OnPageWatch, arrival);
    Hold(arrival);
    webkit_cookie_manager_get_cookies(
        webkit_network_session_get_cookie_manager(arrival->relay->network_session),
        arrival->decision.upstream_address.c_str(), arrival->upstream_cancellable.Get(), OnCookies,
        arrival);
}

void ReadHead(Arrival* arrival);

void OnHeadRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (arrival->done) {
    } else if (got <= 0) {
        End(arrival);
    } else {
        arrival->received.append(arrival->chunk.data(), static_cast<std::size_t>(got));
        if (const auto length = RequestHeadLength(arrival->received)) {
            // a page sends nothing more before its upgrade
            if (*length != arrival->received.size()) {
                Refuse(arrival, 400, "data after the handshake");
            } else {
                Judge(arrival);
            }
        } else if (arrival->received.size() >= kRelayHeadLimit) {
            Refuse(arrival, 431, "a request head over its limit");
        } else {
            ReadHead(arrival);
        }
    }
    Drop(arrival);
}

void ReadHead(Arrival* arrival) {
    Hold(arrival);
    g_input_stream_read_async(g_io_stream_get_input_stream(arrival->tls.Get()),
                              arrival->chunk.data(), arrival->chunk.size(), G_PRIORITY_DEFAULT,
                              arrival->cancellable.Get(), OnHeadRead, arrival);
}

void OnTlsHandshake(GObject* source, GAsyncResult* result, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    g_autoptr(GError) error = nullptr;
    const bool shaken = g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, &error);
    if (arrival->done) {
    } else if (!shaken) {
        End(arrival);
    } else {
        ReadHead(arrival);
    }
    Drop(arrival);
}

gboolean OnFirstBytes(GSocket*, GIOCondition, gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    if (arrival->done) return G_SOURCE_REMOVE;
    GError* error = nullptr;
    arrival->tls.Reset(g_tls_server_connection_new(G_IO_STREAM(arrival->tcp.Get()),
                                                   arrival->relay->certificate.Get(), &error));
    if (!arrival->tls) {
        LogError(*arrival->relay->log, TakeGError(error, "WebSocket relay: no TLS").message);
        End(arrival);
        return G_SOURCE_REMOVE;
    }
    Hold(arrival);
    g_tls_connection_handshake_async(G_TLS_CONNECTION(arrival->tls.Get()), G_PRIORITY_DEFAULT,
                                     arrival->cancellable.Get(), OnTlsHandshake, arrival);
    return G_SOURCE_REMOVE;
}

gboolean OnDeadline(gpointer data) {
    auto* arrival = static_cast<Arrival*>(data);
    SourceEnded(arrival->deadline);
    switch (arrival->phase) {
        case Phase::Handshake:
            LogWarning(*arrival->relay->log,
                       "WebSocket relay: dropped a connection that sent no handshake in time");
            End(arrival);
            break;
        case Phase::Upstream:
            // the site's handshake is abandoned; the page is told once it has let go
            LogWarning(*arrival->relay->log,
                       "WebSocket relay: the server did not answer the handshake in time");
            arrival->timed_out = true;
            g_cancellable_cancel(arrival->upstream_cancellable.Get());
            break;
        case Phase::Answering:
            End(arrival);
            break;
    }
    return G_SOURCE_REMOVE;
}

gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto& relay = *static_cast<WebSocketRelay*>(data);
    if (relay.connections >= kRelayConnectionLimit) {
        LogError(*relay.log, "WebSocket relay: refused a connection: too many are open");
        g_socket_close(g_socket_connection_get_socket(connection), nullptr);
        return TRUE;
    }
    ++relay.connections;
    // held by its holds from here on: Drop lets go of it with the last
    auto* arrival = std::make_unique<Arrival>().release();
    arrival->relay = &relay;
    arrival->tcp = RefObject(connection);
    ArmDeadline(arrival, Phase::Handshake, kRelayHandshakeSeconds);
    // The TLS handshake waits in a worker thread: it starts only once the client said something.
    g_autoptr(GSource) first_bytes = g_socket_create_source(
        g_socket_connection_get_socket(connection), G_IO_IN, arrival->cancellable.Get());
    Hold(arrival);
    g_source_set_callback(first_bytes, G_SOURCE_FUNC(OnFirstBytes), arrival,
                          [](gpointer data) { Drop(static_cast<Arrival*>(data)); });
    g_source_attach(first_bytes, nullptr);
    return TRUE;
}

}  // namespace

Result<std::unique_ptr<WebSocketRelay>> StartWebSocketRelay(const RelayInputs& inputs) {
    auto certificate = MakeRelayCertificate();
    if (!certificate) return std::unexpected(certificate.error());

    auto relay = std::make_unique<WebSocketRelay>();
    relay->network_session = inputs.network_session;
    relay->user_agent = inputs.user_agent;
    relay->held = inputs.held;
    relay->trust = inputs.trust;
    relay->client_certificates = inputs.client_certificates;
    relay->log = inputs.log;
    relay->certificate = std::move(*certificate);
    relay->service.Reset(g_socket_service_new());
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(relay->service.Get()), kRelayListenBacklog);
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, 0);
    g_autoptr(GSocketAddress) bound = nullptr;
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(relay->service.Get()), address,
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                       &error)) {
        return std::unexpected(TakeGError(error, "the WebSocket relay cannot listen"));
    }
    relay->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_signal_connect(relay->service.Get(), "incoming", G_CALLBACK(OnIncoming), relay.get());
    g_socket_service_start(relay->service.Get());

    relay->refused = inputs.refused;

    webkit_network_session_allow_tls_certificate_for_host(relay->network_session,
                                                          relay->certificate.Get(), "127.0.0.1");
    return relay;
}

}  // namespace zelnory::linux_host
