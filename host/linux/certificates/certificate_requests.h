// The web view's requests for a client certificate and for a token's PIN: the dialogs that
// fit them, the chosen files turned into a certificate (asking for a passphrase or a key file
// where one is missing), and the certificate kept for the server in this run and, if the user
// asks, remembered by its paths.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "host/core/run/logs.h"
#include "host/linux/certificates/client_certificates.h"

namespace zelnory::linux_host {

struct CertificateRequestContext {
    GtkWindow* parent = nullptr;
    WebKitWebView* view = nullptr;
    ShellLog* log = nullptr;
    ClientCertificates* certificates = nullptr;
    const std::string* last_navigation = nullptr;  // the address the view was last sent to
};

// Both take their own reference to the request and answer it, once, later.
void AnswerCertificateRequest(const CertificateRequestContext& context,
                              WebKitAuthenticationRequest* request);
void AnswerPinRequest(const CertificateRequestContext& context,
                      WebKitAuthenticationRequest* request);

// A request of a kind no dialog here answers (`what`: "a Negotiate sign-in"): cancelled and
// logged, and the failed-load page says why the load went no further.
void RefuseAuthenticationRequest(const CertificateRequestContext& context,
                                 WebKitAuthenticationRequest* request, const std::string& what);

}  // namespace zelnory::linux_host
