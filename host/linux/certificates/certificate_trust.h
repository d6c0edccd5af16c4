// The certificates the user chose to trust for a server though the system does not: read from
// the user data folder when the web view is made, told to the web view's network session, and
// consulted by the login relay for its own TLS connection to that server.
#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "host/core/certificates/certificate_exceptions.h"
#include "host/core/error.h"
#include "host/core/run/logs.h"
#include "host/core/text/web_origin.h"

namespace zelnory::linux_host {

struct CertificateTrust {
    std::string file;  // <user data folder>/certificate-exceptions
    CertificateExceptions exceptions;
    WebKitNetworkSession* session = nullptr;
    ShellLog* log = nullptr;
};

// Reads the file (a missing one is an empty list) and lets the session accept each
// certificate for its host. What cannot be read is logged and trusts nothing.
void LoadCertificateTrust(CertificateTrust& trust);

// Lower-case hex of the SHA-256 of the certificate's DER form.
std::string CertificateSha256(GTlsCertificate* certificate);

// The server is an origin's host and the port connected to (certificates are kept for both).
CertificateVerdict CheckServerCertificate(const CertificateTrust& trust, const WebOrigin& server,
                                          GTlsCertificate* certificate);

// Whether the certificate, which the system does not trust, is taken for the server.
bool TakesServerCertificate(const CertificateTrust& trust, const WebOrigin& server,
                            GTlsCertificate* certificate);

// Trusts the certificate for the server from now on: kept in the file, told to the session.
Result<void> TrustServerCertificate(CertificateTrust& trust, const WebOrigin& server,
                                    GTlsCertificate* certificate);

CertificateProblems ProblemsOf(GTlsCertificateFlags errors);

// What the user is shown of a certificate.
struct CertificateFacts {
    std::string subject;
    std::string issuer;
    std::string valid_from;
    std::string valid_until;
    std::string fingerprint;  // SHA-256, "AB:CD:..."
};

CertificateFacts FactsOf(GTlsCertificate* certificate);

}  // namespace zelnory::linux_host
