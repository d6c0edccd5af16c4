#include "host/linux/relay/upstream.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>
#include <memory>
#include <utility>

#include "host/core/relay/relay_request.h"
#include "host/core/text/secret_text.h"
#include "host/linux/errors.h"

namespace zelnory::linux_host {
namespace {

// One connection to a site on its way to an answer. One step is in flight at a time; each holds
// the dial through a shared reference handed to its callback and taken back there, and the
// dial goes with the last.
struct Dial : std::enable_shared_from_this<Dial> {
    WebOrigin site;      // what the certificate is checked for
    std::string origin;  // the site's serialized origin
    bool secure = false;
    UpstreamHandshake handshake;
    // Written from here without a copy, so it must stay unchanged until the write's callback.
    std::string head;
    std::string accept;
    // Borrowed: it must outlive the dial, as OnCertificate reads it during the TLS handshake.
    const CertificateTrust* trust = nullptr;
    GObjectOwner<GTlsCertificate> client_certificate;  // or none
    GObjectOwner<GTlsInteraction> pins;                // with the certificate
    GObjectOwner<GCancellable> cancellable;
    GObjectOwner<GSocketClient> client{g_socket_client_new()};
    GObjectOwner<GSocketConnectable> address;
    SiteConnection connection;
    std::string received;
    // GIO fills this while a read is in flight; OnAnswerRead then appends it to `received`.
    std::array<char, 4096> chunk{};
    std::string refusal;  // why the dial failed before it started
    UpstreamDone done;
};

using Held = std::shared_ptr<Dial>;

// What a dial's TLS connection checks a certificate the system does not trust against, for as
// long as the connection lives (it outlives the dial in a pipe).
struct CertificateCheck {
    const CertificateTrust* trust = nullptr;
    WebOrigin site;
};

void Finish(Dial* dial, UpstreamOutcome outcome) {
    if (!outcome.connection.tcp) CloseSiteConnection(dial->connection);
    WipeText(dial->handshake.authorization);
    WipeText(dial->head);
    std::exchange(dial->done, {})(std::move(outcome));
}

// Leaves the outcome's connection empty, so Finish closes whatever was opened.
void Fail(Dial* dial, std::string why) {
    UpstreamOutcome outcome;
    outcome.error = std::move(why);
    Finish(dial, std::move(outcome));
}

// The error of a step, for the log, in the system's words.
std::string StepError(GError* error, const char* what) {
    return TakeGError(error, what).message;
}

void ReadAnswer(Dial* dial);

void OnAnswerRead(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = TakeHold<Dial>(data);
    Dial* dial = held.get();
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (got < 0) return Fail(dial, StepError(error, "no answer from the site"));
    if (got == 0) return Fail(dial, "the site closed the connection without an answer");
    dial->received.append(dial->chunk.data(), static_cast<std::size_t>(got));
    const auto length = RequestHeadLength(dial->received);
    if (!length) {
        if (dial->received.size() >= kRelayHeadLimit) {
            return Fail(dial, "the site's answer head is over its limit");
        }
        return ReadAnswer(dial);
    }
    const std::string_view head{dial->received.data(), *length};
    auto answer = ParseUpstreamAnswer(head, dial->accept, dial->handshake.protocols,
                                      dial->handshake.extensions);
    if (!answer)
        return Fail(dial, "the site's answer is no WebSocket handshake: " + answer.error());
    UpstreamOutcome outcome;
    outcome.answer = std::move(*answer);
    if (outcome.answer.status != 101) {
        outcome.error = "the site answered " + std::to_string(outcome.answer.status);
        return Finish(dial, std::move(outcome));
    }
    outcome.connection = std::move(dial->connection);
    outcome.early = dial->received.substr(*length);
    Finish(dial, std::move(outcome));
}

void ReadAnswer(Dial* dial) {
    g_input_stream_read_async(g_io_stream_get_input_stream(dial->connection.stream.Get()),
                              dial->chunk.data(), dial->chunk.size(), G_PRIORITY_DEFAULT,
                              dial->cancellable.Get(), OnAnswerRead, HoldFor(*dial));
}

void OnHeadWritten(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = TakeHold<Dial>(data);
    Dial* dial = held.get();
    GError* error = nullptr;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error)) {
        return Fail(dial, StepError(error, "the handshake did not reach the site"));
    }
    ReadAnswer(dial);
}

void WriteHead(Dial* dial) {
    g_output_stream_write_all_async(g_io_stream_get_output_stream(dial->connection.stream.Get()),
                                    dial->head.data(), dial->head.size(), G_PRIORITY_DEFAULT,
                                    dial->cancellable.Get(), OnHeadWritten, HoldFor(*dial));
}

// A certificate the system does not trust is taken only where the user trusted exactly it for
// exactly this server.
gboolean OnCertificate(GTlsConnection*, GTlsCertificate* certificate, GTlsCertificateFlags,
                       gpointer data) {
    const auto* check = static_cast<const CertificateCheck*>(data);
    if (!check->trust) return FALSE;
    return TakesServerCertificate(*check->trust, check->site, certificate);
}

void OnTlsHandshake(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = TakeHold<Dial>(data);
    Dial* dial = held.get();
    GError* error = nullptr;
    if (!g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, &error)) {
        return Fail(dial, StepError(error, "no TLS with the site"));
    }
    WriteHead(dial);
}

void OnConnected(GObject* source, GAsyncResult* result, gpointer data) {
    const auto held = TakeHold<Dial>(data);
    Dial* dial = held.get();
    GError* error = nullptr;
    dial->connection.tcp.Reset(
        g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &error));
    if (!dial->connection.tcp) return Fail(dial, StepError(error, "the site cannot be reached"));
    if (!dial->secure) {
        dial->connection.stream = RefObject(G_IO_STREAM(dial->connection.tcp.Get()));
        return WriteHead(dial);
    }
    // No ALPN is offered: the handshake is HTTP/1.1's, as a WebSocket's must be.
    GIOStream* tls = g_tls_client_connection_new(G_IO_STREAM(dial->connection.tcp.Get()),
                                                 dial->address.Get(), &error);
    if (!tls) return Fail(dial, StepError(error, "no TLS with the site"));
    dial->connection.stream.Reset(tls);
    g_signal_connect_data(
        tls, "accept-certificate", G_CALLBACK(OnCertificate),
        HandOver(CertificateCheck{.trust = dial->trust, .site = dial->site}),
        [](gpointer check, GClosure*) { TakeBack<CertificateCheck>(check); }, G_CONNECT_DEFAULT);
    // a site that asked the web view for a client certificate asks its WebSockets too
    if (dial->client_certificate) {
        g_tls_connection_set_certificate(G_TLS_CONNECTION(tls), dial->client_certificate.Get());
        // a certificate on a token: the token's PIN, as the user gave it to the web view
        if (dial->pins) g_tls_connection_set_interaction(G_TLS_CONNECTION(tls), dial->pins.Get());
    }
    g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT,
                                     dial->cancellable.Get(), OnTlsHandshake, HoldFor(*dial));
}

// Fails from the main loop, never before OpenUpstream returned.
void FailLater(Dial* dial, std::string why) {
    dial->refusal = std::move(why);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            Dial* dial = static_cast<Held*>(data)->get();
            Fail(dial, std::move(dial->refusal));
            return G_SOURCE_REMOVE;
        },
        HoldFor(*dial), [](gpointer data) { TakeBack<Held>(data); });
}

// 16 bytes give 24 characters and 20 give 28, padding included.
std::string Base64(const void* bytes, std::size_t size) {
    g_autofree gchar* text = g_base64_encode(static_cast<const guchar*>(bytes), size);
    return text;
}

}  // namespace

// Takes an empty or half-opened connection too. The shutdown acts on the socket itself, so both
// directions end even if something else still holds the objects.
void CloseSiteConnection(SiteConnection& connection) {
    if (connection.tcp) {
        g_socket_shutdown(g_socket_connection_get_socket(connection.tcp.Get()), TRUE, TRUE,
                          nullptr);
    }
    if (connection.stream) {
        // The handler is found by its function, as the Dial given to it is not known here; a plain
        // stream has none, so nothing is matched.
        g_signal_handlers_disconnect_matched(connection.stream.Get(), G_SIGNAL_MATCH_FUNC, 0, 0,
                                             nullptr, reinterpret_cast<gpointer>(OnCertificate),
                                             nullptr);
    }
    connection.stream.Reset();
    connection.tcp.Reset();
}

void RandomBytes(void* bytes, std::size_t size) {
    if (gnutls_rnd(GNUTLS_RND_NONCE, bytes, size) == 0) return;
    // the TLS library's generator failed: GLib's, seeded from the system's, is good enough for
    // a handshake key and frame masks, which guard against confused proxies, not attackers
    auto* out = static_cast<std::uint8_t*>(bytes);
    // The upper bound is exclusive, so the values run from 0 to 255.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(g_random_int_range(0, 256));
}

// Hashes the key's base64 text as it stands, not the 16 bytes it encodes.
std::string WebSocketAccept(std::string_view key) {
    const std::string input = std::string{key} + std::string{kWebSocketKeyGuid};
    g_autoptr(GChecksum) sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(input.data()),
                      static_cast<gssize>(input.size()));
    std::array<guint8, 20> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(sha1, digest.data(), &length);
    return Base64(digest.data(), length);
}

void OpenUpstream(const WebOrigin& site, UpstreamHandshake handshake, const CertificateTrust* trust,
                  const ClientCertificates* client_certificates, GCancellable* cancellable,
                  UpstreamDone done) {
    // held by its steps from here on
    const auto held = std::make_shared<Dial>();
    Dial* dial = held.get();
    dial->origin = SerializeOrigin(site);
    dial->secure = site.scheme == "https";
    dial->trust = trust;
    dial->site = site;
    if (client_certificates) {
        if (GTlsCertificate* given = ClientCertificateFor(*client_certificates, site)) {
            dial->client_certificate = RefObject(given);
            dial->pins = NewHeldPinInteraction(*client_certificates);
        }
    }
    dial->cancellable = RefObject(cancellable);
    dial->done = std::move(done);
    std::array<std::uint8_t, 16> key{};
    RandomBytes(key.data(), key.size());
    handshake.key = Base64(key.data(), key.size());
    dial->accept = WebSocketAccept(handshake.key);
    auto head = UpstreamHandshakeHead(handshake);
    dial->handshake = std::move(handshake);
    GError* error = nullptr;
    // Parsed from the origin, so the system's proxy is chosen for its scheme.
    dial->address.Reset(
        g_network_address_parse_uri(dial->origin.c_str(), dial->secure ? 443 : 80, &error));
    if (!dial->address) {
        return FailLater(dial, StepError(error, "the site's address cannot be used"));
    }
    if (!head) return FailLater(dial, "the page's handshake cannot be passed on");
    dial->head = std::move(*head);
    g_socket_client_connect_async(dial->client.Get(), dial->address.Get(), dial->cancellable.Get(),
                                  OnConnected, HoldFor(*dial));
}

}  // namespace zelnory::linux_host
