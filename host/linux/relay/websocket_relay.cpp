#include "host/linux/relay/websocket_relay.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "host/core/relay/relay_connection.h"
#include "host/core/relay/relay_limits.h"
#include "host/linux/errors.h"
#include "host/linux/owners.h"
#include "host/linux/relay/certificate.h"
#include "host/linux/relay/pipe.h"
#include "host/linux/relay/upstream.h"

namespace zelnory::linux_host {
namespace {

// One connection to the relay, from its arrival until it is the page end of a pipe or ends:
// the core's machine and the GLib objects its steps use. Each step in flight holds it through
// a shared reference handed to its callback and taken back there; it goes with the last.
struct Arrival : std::enable_shared_from_this<Arrival> {
    WebSocketRelay* relay = nullptr;
    GObjectOwner<GSocketConnection> tcp;
    GObjectOwner<GIOStream> tls;
    GObjectOwner<GCancellable> cancellable{g_cancellable_new()};  // the page side's steps
    GObjectOwner<GCancellable> watch{
        g_cancellable_new()};  // the read that tells of the page leaving
    GObjectOwner<GCancellable> upstream{g_cancellable_new()};  // the cookies and the dial
    SourceId deadline;
    std::array<char, 2048> chunk{};
    SiteConnection site;  // the site's accepted connection, until the pipe takes it
    std::string early;    // the site's bytes that came with its answer
    RelayConnection connection;

    Arrival() = default;
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;
    ~Arrival() { RelayConnectionGone(connection); }
};

using Held = std::shared_ptr<Arrival>;

void OnTlsHandshake(GObject* source, GAsyncResult* result, gpointer data) {
    const auto arrival = TakeHold<Arrival>(data);
    g_autoptr(GError) error = nullptr;
    const bool shaken = g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, &error);
    TlsShaken(arrival->connection, shaken);
}

void OnHeadRead(GObject* source, GAsyncResult* result, gpointer data) {
    const auto arrival = TakeHold<Arrival>(data);
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    HeadRead(arrival->connection,
             got > 0 ? std::string_view{arrival->chunk.data(), static_cast<std::size_t>(got)}
                     : std::string_view{});
}

// While the site is asked, a read on the page's connection tells of the page leaving (a page
// sends nothing before its upgrade); the relay cancels it once the site's outcome is known.
void OnPageWatch(GObject* source, GAsyncResult* result, gpointer data) {
    const auto arrival = TakeHold<Arrival>(data);
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    PageWatchEnded(arrival->connection,
                   got < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
}

void OnCookies(GObject* source, GAsyncResult* result, gpointer data) {
    const auto arrival = TakeHold<Arrival>(data);
    // an error leaves no cookies to send, as for a site that set none
    g_autoptr(GError) error = nullptr;
    g_autolist(SoupCookie) cookies =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return CookiesRead(arrival->connection, std::nullopt);
    }
    std::string header;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!header.empty()) header += "; ";
        header += soup_cookie_get_name(cookie);
        header += "=";
        header += soup_cookie_get_value(cookie);
    }
    CookiesRead(arrival->connection, std::move(header));
}

void OnAnswerWritten(GObject* source, GAsyncResult* result, gpointer data) {
    const auto arrival = TakeHold<Arrival>(data);
    g_autoptr(GError) error = nullptr;
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
    AnswerWritten(arrival->connection, !error);
}

void OnPageClosed(GObject* source, GAsyncResult* result, gpointer data) {
    const auto arrival = TakeHold<Arrival>(data);
    g_io_stream_close_finish(G_IO_STREAM(source), result, nullptr);
    PageClosed(arrival->connection);
}

gboolean OnDeadline(gpointer data) {
    // the deadline is the arrival's own source: it goes with it
    auto& arrival = *static_cast<Arrival*>(data);
    SourceEnded(arrival.deadline);
    DeadlinePassed(arrival.connection);
    return G_SOURCE_REMOVE;
}

// The machine's requests, carried out on this connection's sockets.
RelayConnectionHost ConnectionHost(Arrival& arrival) {
    Arrival* self = &arrival;
    WebSocketRelay* relay = arrival.relay;
    return {
        .start_tls =
            [self] {
                GError* error = nullptr;
                self->tls.Reset(g_tls_server_connection_new(
                    G_IO_STREAM(self->tcp.Get()), self->relay->certificate.Get(), &error));
                if (!self->tls) {
                    return TlsUnavailable(self->connection,
                                          TakeGError(error, "WebSocket relay: no TLS").message);
                }
                g_tls_connection_handshake_async(G_TLS_CONNECTION(self->tls.Get()),
                                                 G_PRIORITY_DEFAULT, self->cancellable.Get(),
                                                 OnTlsHandshake, HoldFor(*self));
            },
        .read_head =
            [self] {
                g_input_stream_read_async(g_io_stream_get_input_stream(self->tls.Get()),
                                          self->chunk.data(), self->chunk.size(),
                                          G_PRIORITY_DEFAULT, self->cancellable.Get(), OnHeadRead,
                                          HoldFor(*self));
            },
        .watch_page =
            [self] {
                g_input_stream_read_async(g_io_stream_get_input_stream(self->tls.Get()),
                                          self->chunk.data(), 1, G_PRIORITY_DEFAULT,
                                          self->watch.Get(), OnPageWatch, HoldFor(*self));
            },
        .stop_watching = [self] { g_cancellable_cancel(self->watch.Get()); },
        .read_cookies =
            [self](std::string_view address) {
                const std::string uri{address};
                webkit_cookie_manager_get_cookies(
                    webkit_network_session_get_cookie_manager(self->relay->network_session),
                    uri.c_str(), self->upstream.Get(), OnCookies, HoldFor(*self));
            },
        .dial_site =
            [self](const UpstreamHandshake& handshake) {
                OpenUpstream(self->connection.target, handshake, self->relay->trust,
                             self->relay->client_certificates, self->upstream.Get(),
                             [held = self->shared_from_this()](UpstreamOutcome outcome) {
                                 const bool accepted = static_cast<bool>(outcome.connection.tcp);
                                 if (accepted) {
                                     held->site = std::move(outcome.connection);
                                     held->early = std::move(outcome.early);
                                 }
                                 SiteAnswered(held->connection,
                                              {.accepted = accepted,
                                               .answer = std::move(outcome.answer),
                                               .error = std::move(outcome.error)});
                             });
            },
        .abandon_site = [self] { g_cancellable_cancel(self->upstream.Get()); },
        .close_site = [self] { CloseSiteConnection(self->site); },
        .write_answer =
            [self](std::string_view bytes) {
                g_output_stream_write_all_async(
                    g_io_stream_get_output_stream(self->tls.Get()), bytes.data(), bytes.size(),
                    G_PRIORITY_DEFAULT, self->cancellable.Get(), OnAnswerWritten, HoldFor(*self));
            },
        .close_page =
            [self] {
                g_io_stream_close_async(self->tls.Get(), G_PRIORITY_DEFAULT,
                                        self->cancellable.Get(), OnPageClosed, HoldFor(*self));
            },
        .start_pipe =
            [self, relay](bool extension_bits) {
                PipeEnds ends;
                ends.page_tcp = RefObject(self->tcp.Get());
                ends.page = RefObject(self->tls.Get());
                ends.site = std::move(self->site);
                ends.early = std::move(self->early);
                ends.extension_bits = extension_bits;
                StartRelayPipe(std::move(ends), relay->log,
                               [relay, site = self->connection.decision.origin] {
                                   RelayedSocketEnded(relay->book, site);
                               });
            },
        // The socket is shut down at once; its descriptor goes with the last step in flight,
        // which the shutdown wakes (a TLS hello may be waited for in a worker thread, whose
        // descriptor must not be closed under it).
        .end =
            [self] {
                g_cancellable_cancel(self->cancellable.Get());
                g_cancellable_cancel(self->watch.Get());
                g_cancellable_cancel(self->upstream.Get());  // the dial closes its connection
                g_socket_shutdown(g_socket_connection_get_socket(self->tcp.Get()), TRUE, TRUE,
                                  nullptr);
            },
        .arm_deadline =
            [self](unsigned seconds) {
                self->deadline.Reset(g_timeout_add_seconds(seconds, OnDeadline, self));
            },
        .log_warning = [relay](std::string_view line) { LogWarning(*relay->log, line); },
        .log_error = [relay](std::string_view line) { LogError(*relay->log, line); },
        .login_refused =
            [relay](const WebOrigin& site, std::string_view realm) {
                if (relay->refused) relay->refused(site, std::string{realm});
            },
        .routes = [relay] { return RelayRoutes(*relay->logins); },
        .accept = [](std::string_view key) { return WebSocketAccept(key); },
    };
}

// The client's first bytes: the TLS handshake waits in a worker thread, so it starts only
// once the client said something.
gboolean OnFirstBytes(GSocket*, GIOCondition, gpointer data) {
    HelloArrived(static_cast<Held*>(data)->get()->connection);
    return G_SOURCE_REMOVE;
}

gboolean OnIncoming(GSocketService*, GSocketConnection* tcp, GObject*, gpointer data) {
    auto& relay = *static_cast<WebSocketRelay*>(data);
    if (!AdmitConnection(relay.book)) {
        LogError(*relay.log, "WebSocket relay: refused a connection: too many are open");
        g_socket_close(g_socket_connection_get_socket(tcp), nullptr);
        return TRUE;
    }
    auto arrival = std::make_shared<Arrival>();
    arrival->relay = &relay;
    arrival->tcp = RefObject(tcp);
    arrival->connection.host = ConnectionHost(*arrival);
    arrival->connection.book = &relay.book;
    arrival->connection.logins = &relay.logins->logins;
    arrival->connection.user_agent = relay.user_agent;
    RelayConnectionStarted(arrival->connection);
    g_autoptr(GSource) first_bytes = g_socket_create_source(g_socket_connection_get_socket(tcp),
                                                            G_IO_IN, arrival->cancellable.Get());
    g_source_set_callback(first_bytes, G_SOURCE_FUNC(OnFirstBytes), HandOver(Held{arrival}),
                          [](gpointer data) { TakeBack<Held>(data); });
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
    relay->logins = inputs.logins;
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
