/*
 * Runs a local HTTPS server that accepts WebSocket handshakes from pages and opens the real
 * connections with the user's login and cookies added. A request is checked against the held
 * logins and paused while cookies are fetched and the server is contacted; a Handshake carries the
 * state through those callbacks. When the server accepts, a Pair takes over, queues early messages
 * until the page side is upgraded, then passes messages and closes both ways. The callbacks share
 * these objects by raw pointer, so each is freed at one defined point, and the relay must outlive
 * them all.
 */
#include "host/linux/websocket_relay.h"

#include <utility>
#include <vector>

#include "host/core/websocket_relay.h"
#include "host/linux/glib_error.h"
#include "host/linux/relay_certificate.h"

namespace zelnory::linux_host {
namespace {

// One page WebSocket and the real one it stands for. Freed once both have closed (or the page
// side can no longer come).
struct Pair {
    WebSocketRelay* relay = nullptr;
    // The pair owns one reference to this connection and to the two below, given up in FreePair.
    SoupWebsocketConnection* upstream = nullptr;
    SoupWebsocketConnection* page = nullptr;
    // Kept from the handshake message, so that the page's connection can be cut without a close
    // frame.
    GSocket* page_socket = nullptr;
    std::string origin;
    // Empty when the server selected no protocol.
    std::string protocol;
    // What the server sent before the page side existed, in order.
    std::vector<std::pair<SoupWebsocketDataType, GBytes*>> waiting;
    bool upstream_closed = false;
    bool page_settled = false;  // the page side exists, or never will
    // One count for the upstream's close, one for the page's close or its failure to appear; at
    // zero the pair is freed.
    int open_sides = 2;
};

// A page handshake waiting for the real server's answer.
struct Handshake {
    WebSocketRelay* relay = nullptr;
    SoupServerMessage* page = nullptr;
    std::string origin;
    std::string address;
    std::string authorization;
    std::vector<std::string> protocols;
    // Shared by the cookie lookup and the connection attempt, so one cancel stops whichever is
    // running.
    GCancellable* cancellable = nullptr;
    SoupMessage* upstream = nullptr;
    // The pending callback reads this before it touches the page, then cleans up.
    bool page_gone = false;
    gulong disconnected = 0;
};

// Only sets the answer. A caller that has paused the message must also unpause it, or the page
// would wait without end.
void Refuse(WebSocketRelay& relay, SoupServerMessage* message, unsigned status,
            const std::string& why) {
    LogError(*relay.log, "WebSocket relay: refused a handshake: " + why);
    soup_server_message_set_status(message, status, nullptr);
}

// The socket under a connection's stream, where there is one to reach.
GSocket* SocketUnder(GIOStream* stream) {
    // Goes down one wrapper a turn until a socket connection appears: for TLS straight over a
    // socket, the first turn finds the base stream and the second the socket. The bound keeps an
    // unexpected nesting from holding the loop.
    for (int depth = 0; stream && depth < 4; ++depth) {
        if (G_IS_SOCKET_CONNECTION(stream)) {
            return g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
        }
        const char* property =
            G_IS_TLS_CONNECTION(stream) ? "base-io-stream"
            : g_object_class_find_property(G_OBJECT_GET_CLASS(stream), "base-iostream")
                ? "base-iostream"
                : nullptr;
        if (!property) return nullptr;
        GIOStream* base = nullptr;
        g_object_get(stream, property, &base, nullptr);
        if (base) g_object_unref(base);  // still held by the stream above it
        stream = base;
    }
    return nullptr;
}

void ReleaseSide(Pair* pair);

// Passes a close seen on one side on to the other, as the code allows.
void ForwardCloseTo(SoupWebsocketConnection* to, GSocket* socket, unsigned short code,
                    const char* reason) {
    // This also stops echoes: closing one side makes it report "closed" in turn, and the forward
    // back finds the first side no longer open.
    if (soup_websocket_connection_get_state(to) != SOUP_WEBSOCKET_STATE_OPEN) return;
    switch (ForwardClose(code)) {
        case CloseForwarding::WithCode:
            soup_websocket_connection_close(to, code, reason);
            break;
        case CloseForwarding::WithoutCode:
            soup_websocket_connection_close(to, SOUP_WEBSOCKET_CLOSE_NO_STATUS, nullptr);
            break;
        // The other end saw its connection drop with no close frame, so this end is made to see
        // the same by shutting the socket down in both directions.
        case CloseForwarding::WithoutFrame:
            if (!socket) socket = SocketUnder(soup_websocket_connection_get_io_stream(to));
            if (socket) {
                g_socket_shutdown(socket, TRUE, TRUE, nullptr);
            } else {
                // With no socket to reach, an orderly close is the nearest thing left.
                soup_websocket_connection_close(to, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
            }
            break;
    }
}

// A message for a side that is closing or closed is dropped, since it can no longer be delivered.
void Send(SoupWebsocketConnection* to, SoupWebsocketDataType type, GBytes* message) {
    if (soup_websocket_connection_get_state(to) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_send_message(to, type, message);
    }
}

void OnUpstreamMessage(SoupWebsocketConnection*, SoupWebsocketDataType type, GBytes* message,
                       gpointer data) {
    auto* pair = static_cast<Pair*>(data);
    // There are three cases: a page side that exists gets the message at once, one still to come
    // has it queued, and one that will not come has it dropped.
    if (pair->page) {
        Send(pair->page, type, message);
    } else if (!pair->page_settled) {
        // The signal's bytes belong to its emitter, so the queue takes its own reference, released
        // when the queue is emptied.
        pair->waiting.emplace_back(type, g_bytes_ref(message));
    }
}

void OnPageMessage(SoupWebsocketConnection*, SoupWebsocketDataType type, GBytes* message,
                   gpointer data) {
    Send(static_cast<Pair*>(data)->upstream, type, message);
}

void OnUpstreamClosed(SoupWebsocketConnection* upstream, gpointer data) {
    auto* pair = static_cast<Pair*>(data);
    // Remembered for a page side that does not exist yet: OnPageUpgraded reads it and forwards the
    // close after the queued messages.
    pair->upstream_closed = true;
    if (pair->page) {
        ForwardCloseTo(pair->page, pair->page_socket,
                       soup_websocket_connection_get_close_code(upstream),
                       soup_websocket_connection_get_close_data(upstream));
    }
    ReleaseSide(pair);
}

void OnPageClosed(SoupWebsocketConnection* page, gpointer data) {
    auto* pair = static_cast<Pair*>(data);
    ForwardCloseTo(pair->upstream, nullptr, soup_websocket_connection_get_close_code(page),
                   soup_websocket_connection_get_close_data(page));
    ReleaseSide(pair);
}

// Signal handlers are disconnected before the references go, because a connection held elsewhere
// could otherwise call back with a deleted pair.
gboolean FreePair(gpointer data) {
    auto* pair = static_cast<Pair*>(data);
    for (auto& [type, bytes] : pair->waiting)
        g_bytes_unref(bytes);
    for (auto* connection : {pair->upstream, pair->page}) {
        if (!connection) continue;
        g_signal_handlers_disconnect_by_data(connection, pair);
        g_object_unref(connection);
    }
    if (pair->page_socket) g_object_unref(pair->page_socket);
    delete pair;
    return G_SOURCE_REMOVE;
}

// Freed from the main loop, never inside a signal of the connections it holds.
void ReleaseSide(Pair* pair) {
    // The second release schedules the freeing, so a caller must not count the same side twice;
    // the page side may be released by OnPageClosed or PageSideLost, not by both.
    if (--pair->open_sides == 0) g_idle_add(FreePair, pair);
}

// The page side never came: the real connection has nothing to serve.
void PageSideLost(Pair* pair) {
    // Keeps the page side from being released a second time.
    if (pair->page_settled) return;
    pair->page_settled = true;
    for (auto& [type, bytes] : pair->waiting)
        g_bytes_unref(bytes);
    pair->waiting.clear();
    // Has no effect if the server closed first; the release below is then the last one and frees
    // the pair.
    ForwardCloseTo(pair->upstream, nullptr, SOUP_WEBSOCKET_CLOSE_ABNORMAL, nullptr);
    ReleaseSide(pair);
}

// The 101 answer is on its way to the page: the connection becomes the page's WebSocket.
void OnPageUpgraded(SoupServerMessage* message, gpointer data) {
    auto* pair = static_cast<Pair*>(data);
    // Removes the "finished" handler as well, so that the end of the HTTP exchange is not taken
    // for the loss of a page side that now exists.
    g_signal_handlers_disconnect_by_data(message, pair);
    if (pair->page_settled) return;
    // Fetched while the message still has its connection, and referenced because the pair outlives
    // the message.
    GSocket* socket = soup_server_message_get_socket(message);
    pair->page_socket = socket ? G_SOCKET(g_object_ref(socket)) : nullptr;
    GIOStream* stream = soup_server_message_steal_connection(message);
    if (!stream) {
        PageSideLost(pair);
        return;
    }
    // The stream has already been through the handshake, so it is wrapped directly as the server
    // end, with the origin and protocol agreed there.
    pair->page_settled = true;
    pair->page = soup_websocket_connection_new(
        stream, soup_server_message_get_uri(message), SOUP_WEBSOCKET_CONNECTION_SERVER,
        pair->origin.c_str(), pair->protocol.empty() ? nullptr : pair->protocol.c_str(), nullptr);
    // The WebSocket connection holds its own reference to the stream; this gives up the one that
    // came with stealing it.
    g_object_unref(stream);
    // Zero lifts libsoup's size limit, leaving message sizes to the page and the server.
    soup_websocket_connection_set_max_incoming_payload_size(pair->page, 0);
    g_signal_connect(pair->page, "message", G_CALLBACK(OnPageMessage), pair);
    g_signal_connect(pair->page, "closed", G_CALLBACK(OnPageClosed), pair);
    // The queue is emptied before control returns to the main loop, so a newer message from the
    // server cannot overtake an older one.
    for (auto& [type, bytes] : pair->waiting) {
        Send(pair->page, type, bytes);
        g_bytes_unref(bytes);
    }
    pair->waiting.clear();
    // The server's "closed" signal has already fired and will not come again, so its close is
    // forwarded here, after the queued messages. The page's own "closed" then releases the second
    // side.
    if (pair->upstream_closed) {
        ForwardCloseTo(pair->page, pair->page_socket,
                       soup_websocket_connection_get_close_code(pair->upstream),
                       soup_websocket_connection_get_close_data(pair->upstream));
    }
}

// Reached when the exchange ends without the upgrade, for example because the page left before the
// answer was written.
void OnPageFinished(SoupServerMessage* message, gpointer data) {
    auto* pair = static_cast<Pair*>(data);
    g_signal_handlers_disconnect_by_data(message, pair);
    PageSideLost(pair);
}

// The last step of every path through a handshake. The message may live on after this, so the
// handler that points at the handshake is removed first.
void EndHandshake(Handshake* handshake) {
    if (handshake->disconnected) {
        g_signal_handler_disconnect(handshake->page, handshake->disconnected);
    }
    if (handshake->upstream) g_object_unref(handshake->upstream);
    g_object_unref(handshake->cancellable);
    g_object_unref(handshake->page);
    delete handshake;
}

void OnUpstreamConnected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* handshake = static_cast<Handshake*>(data);
    GError* error = nullptr;
    SoupWebsocketConnection* upstream =
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
    // Comes before any use of the page. The connection may have succeeded just ahead of the
    // cancel, in which case it is closed here because no pair will own it.
    if (handshake->page_gone) {
        if (upstream) {
            soup_websocket_connection_close(upstream, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
            g_object_unref(upstream);
        }
        g_clear_error(&error);
        EndHandshake(handshake);
        return;
    }
    SoupServerMessage* page = handshake->page;
    if (!upstream) {
        // The server refused (or could not be reached): so is the page, as it would have been.
        const unsigned status = soup_message_get_status(handshake->upstream);
        LogWarning(*handshake->relay->log,
                   TakeGError(error, "WebSocket relay: the server refused").message);
        // An error status from the server is passed on, so a 401 stays a 401. Anything outside 400
        // to 599, such as 0 when no answer came, becomes 502.
        soup_server_message_set_status(page, status >= 400 && status < 600 ? status : 502, nullptr);
        soup_server_message_unpause(page);
        EndHandshake(handshake);
        return;
    }
    soup_websocket_connection_set_max_incoming_payload_size(upstream, 0);
    const char* selected = soup_websocket_connection_get_protocol(upstream);
    // Exactly the server's choice: a page that asked for protocols fails on none, as it would.
    char* chosen[] = {const_cast<char*>(selected), nullptr};
    // Writes the 101 answer or a failure into the paused message; either way the message must be
    // unpaused to be sent.
    if (!soup_websocket_server_process_handshake(page, handshake->origin.c_str(),
                                                 selected ? chosen : nullptr, nullptr, nullptr)) {
        soup_websocket_connection_close(upstream, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(upstream);
        soup_server_message_unpause(page);
        EndHandshake(handshake);
        return;
    }
    // The pair takes over the upstream reference, so nothing below may release it.
    auto* pair = new Pair;
    pair->relay = handshake->relay;
    pair->upstream = upstream;
    pair->origin = handshake->origin;
    pair->protocol = selected ? selected : "";
    g_signal_connect(upstream, "message", G_CALLBACK(OnUpstreamMessage), pair);
    g_signal_connect(upstream, "closed", G_CALLBACK(OnUpstreamClosed), pair);
    // Connected while the message is still paused, because the unpause lets the 101 be written and
    // that signal starts the page side.
    g_signal_connect(page, "wrote-informational", G_CALLBACK(OnPageUpgraded), pair);
    g_signal_connect(page, "finished", G_CALLBACK(OnPageFinished), pair);
    soup_server_message_unpause(page);
    // The handshake's "disconnected" handler goes with it; from here a page that leaves early
    // shows up through "finished".
    EndHandshake(handshake);
}

// A certificate the system does not trust is taken only where the user trusted exactly it for
// exactly this server.
gboolean OnUpstreamCertificate(SoupMessage* message, GTlsCertificate* certificate,
                               GTlsCertificateFlags, gpointer data) {
    const auto& relay = *static_cast<WebSocketRelay*>(data);
    // FALSE leaves the certificate refused, as does an address that yields no server or any
    // verdict other than Trusted.
    if (!relay.trust) return FALSE;
    char* address = g_uri_to_string(soup_message_get_uri(message));
    const auto server = TlsServerOf(address);
    g_free(address);
    return server && CheckServerCertificate(*relay.trust, *server, certificate) ==
                         CertificateVerdict::Trusted;
}

void ConnectUpstream(Handshake* handshake, const std::string& cookies) {
    WebSocketRelay& relay = *handshake->relay;
    handshake->upstream = soup_message_new("GET", handshake->address.c_str());
    // An address libsoup cannot parse gives no message. The page is still paused at this point, so
    // it is refused, resumed and the handshake ended here.
    if (!handshake->upstream) {
        Refuse(relay, handshake->page, SOUP_STATUS_BAD_REQUEST, "not an address");
        soup_server_message_unpause(handshake->page);
        EndHandshake(handshake);
        return;
    }
    // A redirect would carry the credential elsewhere; a browser fails such a handshake.
    soup_message_add_flags(handshake->upstream, SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(handshake->upstream, "accept-certificate", G_CALLBACK(OnUpstreamCertificate),
                     &relay);
    SoupMessageHeaders* headers = soup_message_get_request_headers(handshake->upstream);
    soup_message_headers_replace(headers, "Authorization", handshake->authorization.c_str());
    soup_message_headers_replace(headers, "User-Agent", relay.user_agent.c_str());
    if (!cookies.empty()) soup_message_headers_replace(headers, "Cookie", cookies.c_str());
    // libsoup takes an array of C strings ended by a null pointer. The entries borrow the
    // handshake's strings, and a page that asked for no protocol gets a null array, so that no
    // protocol header is sent.
    std::vector<char*> protocols;
    protocols.reserve(handshake->protocols.size() + 1);
    for (auto& protocol : handshake->protocols)
        protocols.push_back(protocol.data());
    protocols.push_back(nullptr);
    // From here OnUpstreamConnected is responsible for the handshake, on success, failure and
    // cancel alike.
    soup_session_websocket_connect_async(
        relay.session, handshake->upstream, handshake->origin.c_str(),
        handshake->protocols.empty() ? nullptr : protocols.data(), G_PRIORITY_DEFAULT,
        handshake->cancellable, OnUpstreamConnected, handshake);
}

void OnCookies(GObject* source, GAsyncResult* result, gpointer data) {
    auto* handshake = static_cast<Handshake*>(data);
    GError* error = nullptr;
    GList* cookies =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    g_clear_error(&error);  // no cookies to send, as for a site that set none
    // Builds the header value from pairs, so cookies a=1 and b=2 become "a=1; b=2".
    std::string header;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!header.empty()) header += "; ";
        header += soup_cookie_get_name(cookie);
        header += "=";
        header += soup_cookie_get_value(cookie);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // A cancelled lookup still ends in this callback. Without this check a connection would be
    // opened for a page that has left.
    if (handshake->page_gone) {
        EndHandshake(handshake);
        return;
    }
    ConnectUpstream(handshake, header);
}

// Frees nothing, because a pending callback still holds the handshake; the cancel makes that
// callback run soon and it does the cleanup.
void OnPageDisconnected(SoupServerMessage*, gpointer data) {
    auto* handshake = static_cast<Handshake*>(data);
    handshake->page_gone = true;
    g_cancellable_cancel(handshake->cancellable);
}

// The view borrows the header's storage, so it must not be kept longer than the headers. A missing
// header stays distinct from an empty one.
std::optional<std::string_view> Header(SoupMessageHeaders* headers, const char* name) {
    const char* value = soup_message_headers_get_one(headers, name);
    if (!value) return std::nullopt;
    return std::string_view{value};
}

void OnRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto& relay = *static_cast<WebSocketRelay*>(data);
    GUri* uri = soup_server_message_get_uri(message);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* query = g_uri_get_query(uri);
    // Built anew for each request, so a login added after the relay started is found.
    const auto routes = RelayRoutes(*relay.held);
    std::optional<std::string_view> query_text;
    if (query) query_text = query;
    const auto decision =
        DecideRelayHandshake(g_uri_get_path(uri), query_text, Header(headers, "Origin"), routes);
    if (!decision.allowed) return Refuse(relay, message, SOUP_STATUS_FORBIDDEN, decision.refusal);
    GError* error = nullptr;
    if (!soup_websocket_server_check_handshake(message, decision.origin.c_str(), nullptr, nullptr,
                                               &error)) {
        return Refuse(relay, message, SOUP_STATUS_BAD_REQUEST,
                      TakeGError(error, "not a WebSocket handshake").message);
    }
    // The decision's route is an index into the held entries, which requires RelayRoutes to list
    // them in the same order.
    const auto& credential = relay.held->entries[decision.route];
    auto* handshake = new Handshake{
        .relay = &relay,
        .page = SOUP_SERVER_MESSAGE(g_object_ref(message)),
        .origin = decision.origin,
        .address = decision.upstream_address,
        .authorization = BasicAuthorization(credential.user, credential.password),
        .protocols = SplitProtocols(Header(headers, "Sec-WebSocket-Protocol").value_or("")),
        .cancellable = g_cancellable_new(),
    };
    handshake->disconnected =
        g_signal_connect(message, "disconnected", G_CALLBACK(OnPageDisconnected), handshake);
    // Returning without this would let the server answer at once. Each later path must unpause the
    // message unless the page has gone.
    soup_server_message_pause(message);
    webkit_cookie_manager_get_cookies(
        webkit_network_session_get_cookie_manager(relay.network_session),
        decision.upstream_address.c_str(), handshake->cancellable, OnCookies, handshake);
}

}  // namespace

// Sets up the listening server first and the outgoing session after it, and returns the relay only
// when both the certificate and the listener succeeded.
Result<std::unique_ptr<WebSocketRelay>> StartWebSocketRelay(const RelayInputs& inputs) {
    auto certificate = MakeRelayCertificate();
    if (!certificate) return std::unexpected(certificate.error());

    auto relay = std::make_unique<WebSocketRelay>();
    relay->network_session = inputs.network_session;
    relay->user_agent = inputs.user_agent;
    relay->held = inputs.held;
    relay->trust = inputs.trust;
    relay->log = inputs.log;
    relay->server = soup_server_new("tls-certificate", *certificate, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free one, and the listener is bound to the IPv4 loopback
    // address alone.
    if (!soup_server_listen_local(relay->server, 0,
                                  static_cast<SoupServerListenOptions>(
                                      SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
                                  &error)) {
        g_object_unref(*certificate);
        g_object_unref(relay->server);
        return std::unexpected(TakeGError(error, "the WebSocket relay cannot listen"));
    }
    // Asks the server which port it was given, since that is what a page's address must carry.
    GSList* uris = soup_server_get_uris(relay->server);
    relay->port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // A null path takes requests for all paths. The raw pointer stays valid when the unique_ptr is
    // returned, as the relay itself does not move.
    soup_server_add_handler(relay->server, nullptr, OnRequest, relay.get(), nullptr);

    // The system's trusted roots, as in the web view; a certificate they do not cover is taken
    // only where the user trusted it for that server (each handshake's accept-certificate).
    relay->session = soup_session_new_with_options("timeout", 0, nullptr);

    // The web view would otherwise refuse the relay's own certificate. The exception is for this
    // literal host, so a page that used "localhost" would not be covered by it.
    webkit_network_session_allow_tls_certificate_for_host(relay->network_session, *certificate,
                                                          "127.0.0.1");
    g_object_unref(*certificate);
    return relay;
}

}  // namespace zelnory::linux_host
