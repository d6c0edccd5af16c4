// The sites' logins on this host: the core's login book, the relay it asks for and the page
// scripts it installs, and the user name and password dialog for a site that asks. The book
// decides; this only carries out what it asks on the web view and the relay.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/core/relay/login_book.h"
#include "host/core/run/logs.h"
#include "host/linux/certificates/certificate_trust.h"
#include "host/linux/certificates/client_certificates.h"
#include "host/linux/owners.h"
#include "host/linux/relay/websocket_relay.h"

namespace zelnory::linux_host {

struct SiteLogins {
    LoginBook book;
    std::unique_ptr<WebSocketRelay> relay;                       // made by the first accepted login
    std::vector<std::pair<WebOrigin, UserScriptOwner>> scripts;  // a site's relay script
    ShellLog* log = nullptr;
};

// What the relay and the scripts need of the web view.
struct SiteLoginsInputs {
    WebKitWebView* view = nullptr;
    const CertificateTrust* trust = nullptr;
    const ClientCertificates* client_certificates = nullptr;
    ShellLog* log = nullptr;
};

// Gives the book its host functions, on this web view.
void PrepareSiteLogins(SiteLogins& logins, const SiteLoginsInputs& inputs);

// A user name and password, for Basic, Digest and NTLM alike, in a dialog over `parent`; for a
// Basic login to the site itself, the keyring's login for it first where it holds one.
void AskSiteLogin(SiteLogins& logins, GtkWindow* parent, WebKitAuthenticationRequest* request);

// The site of an http or https address, for the relay; nullopt for any other.
std::optional<WebOrigin> OriginOfAddress(const char* address);

// The monotonic clock in milliseconds, as pending navigations count time.
std::int64_t NowMs();

}  // namespace zelnory::linux_host
