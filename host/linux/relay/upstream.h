// The relay's own connection to a site: TCP (through the system's proxy, if one is set), TLS for
// an https site (verified as the web view verifies, or trusted by the user for exactly that
// server), and the WebSocket handshake written and its answer read here, so that what passes
// afterwards is the two ends' own frames, byte for byte.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

#include "host/core/relay/upstream_handshake.h"
#include "host/core/relay/websocket_relay.h"
#include "host/linux/certificates/certificate_trust.h"
#include "host/linux/certificates/client_certificates.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {

// An open connection to a site: the socket's connection and the stream the frames use (the
// same, or TLS over it).
struct SiteConnection {
    GObjectOwner<GSocketConnection> tcp;
    GObjectOwner<GIOStream> stream;
};

// Shuts the socket down at once (whatever waits on it wakes) and lets both go; a connection
// let go of without it is closed by GLib as its last reference goes.
void CloseSiteConnection(SiteConnection& connection);

struct UpstreamOutcome {
    SiteConnection connection;  // set only when the site accepted, as a browser would take it
    std::string early;          // what followed the answer head: the site's first frames
    UpstreamAnswer answer;      // the site's answer, whatever its status
    std::string error;          // why there is no connection, for the log
};

using UpstreamDone = std::function<void(UpstreamOutcome)>;

// Connects to the site and makes the handshake, with a key of its own, presenting the client
// certificate the user gave that site in this run, if any. `done` is called once, from the
// main loop, also when `cancellable` ends it.
void OpenUpstream(const WebOrigin& site, UpstreamHandshake handshake, const CertificateTrust* trust,
                  const ClientCertificates* client_certificates, GCancellable* cancellable,
                  UpstreamDone done);

// The Sec-WebSocket-Accept value that answers a key.
std::string WebSocketAccept(std::string_view key);

// `size` bytes for keys and masks, from the TLS library's generator.
void RandomBytes(void* bytes, std::size_t size);

}  // namespace zelnory::linux_host
