// The loopback WebSocket relay: a wss:// server on 127.0.0.1 (a random port, a certificate of
// its own) that takes a page's WebSocket to a site the user logged in to and opens the real
// one to that site with the user's credential, then passes the frames both ways.
// Made when the first credential is held; servers without a login never see it.
#pragma once

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/core/error.h"
#include "host/core/relay/relay_connection.h"
#include "host/core/run/logs.h"
#include "host/linux/certificates/certificate_trust.h"
#include "host/linux/certificates/client_certificates.h"
#include "host/linux/owners.h"
#include "host/linux/relay/held_credentials.h"

namespace zelnory::linux_host {

// The site refused the login held for its realm on a relayed handshake.
using LoginRefused = std::function<void(const WebOrigin& site, const std::string& realm)>;

// The listener stops and closes before it goes: nothing arrives for a relay that is gone.
struct ListeningTraits {
    using Value = GSocketService*;
    static GSocketService* None() { return nullptr; }
    static bool Holds(GSocketService* service) { return service != nullptr; }
    static void Free(GSocketService* service) {
        g_socket_service_stop(service);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
    }
};
using ListeningService = Owner<ListeningTraits>;

struct WebSocketRelay {
    ListeningService service;  // the listener on 127.0.0.1
    GObjectOwner<GTlsCertificate> certificate;
    WebKitNetworkSession* network_session = nullptr;  // its cookies, and the certificate allowed
    int port = 0;
    std::string user_agent;
    const LoginBook* logins = nullptr;        // the logins held, and the sites routed
    const CertificateTrust* trust = nullptr;  // certificates the user trusts for a server
    const ClientCertificates* client_certificates = nullptr;  // given to a server in this run
    ShellLog* log = nullptr;
    LoginRefused refused;
    RelayBook book;  // what is open: connections, and relayed WebSockets by site
};

struct RelayInputs {
    WebKitNetworkSession* network_session = nullptr;
    std::string user_agent;
    const LoginBook* logins = nullptr;
    const CertificateTrust* trust = nullptr;
    const ClientCertificates* client_certificates = nullptr;
    ShellLog* log = nullptr;
    LoginRefused refused;
};

// Listens on 127.0.0.1 and tells the web view's network session to accept the relay's
// certificate for that address. The relay lives until the process ends.
Result<std::unique_ptr<WebSocketRelay>> StartWebSocketRelay(const RelayInputs& inputs);

}  // namespace zelnory::linux_host
