// Client certificates, for a server that asks for one: the user's remembered choices (paths
// only, in the user data folder), a chosen file turned into a certificate with its key (a
// PKCS#12 bundle, or a PEM certificate and its key, a passphrase where one protects them), and
// the certificate given to each server in this run, which the login relay presents on its own
// connection to that server. Keys and passphrases live in memory only.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <string>
#include <vector>

#include "host/core/certificates/client_certificate_choices.h"
#include "host/core/error.h"
#include "host/core/run/logs.h"
#include "host/linux/certificates/certificate_trust.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {

struct ClientCertificateInUse {
    WebOrigin server;
    GObjectOwner<GTlsCertificate> certificate;
};

// A token's PIN as the user gave it to the web view, by the token's label.
struct HeldTokenPin {
    std::string token;
    std::string pin;
};

struct ClientCertificates {
    std::string file;  // <user data folder>/client-certificates
    ClientCertificateChoices remembered;
    std::vector<ClientCertificateInUse> in_use;
    // the relay's own connection to the site logs in to the token again: it is given these
    std::vector<HeldTokenPin> pins;
    ShellLog* log = nullptr;
};

// Reads the file; a missing one is no choice, one that cannot be read is logged.
void LoadClientCertificateChoices(ClientCertificates& certificates);

// Keeps the choice first for its server, in the file (written whole, mode 0600).
Result<void> RememberClientCertificate(ClientCertificates& certificates,
                                       ClientCertificateChoice choice);

// The certificate given to this server in this run, or null.
GTlsCertificate* ClientCertificateFor(const ClientCertificates& certificates,
                                      const WebOrigin& server);
void UseClientCertificate(ClientCertificates& certificates, const WebOrigin& server,
                          GTlsCertificate* certificate);

// Holds the PIN for the token, the one held before wiped.
void HoldTokenPin(ClientCertificates& certificates, std::string token, const std::string& pin);

// Answers a TLS connection's request for a token's PIN with the PIN held for that token, once;
// a second request for it (the held PIN was not right) is left unanswered, so no token is
// locked by PINs nobody typed. It holds copies of the PINs.
GObjectOwner<GTlsInteraction> NewHeldPinInteraction(const ClientCertificates& certificates);

enum class CertificateLoadFailure {
    NeedsPassphrase,  // the bundle or the key is protected and no passphrase was given
    WrongPassphrase,
    NeedsKeyFile,  // a PEM certificate whose file holds no key
    Unusable,      // unreadable, not a certificate, no key for it, ...
};

struct CertificateLoadError {
    CertificateLoadFailure kind = CertificateLoadFailure::Unusable;
    std::string message;
};

// The certificate with its key, from the chosen files. `passphrase` may be empty: a bundle
// without one is tried with none.
using LoadedCertificate = std::expected<GObjectOwner<GTlsCertificate>, CertificateLoadError>;
LoadedCertificate LoadClientCertificate(const ClientCertificateChoice& choice,
                                        const std::string& passphrase);

}  // namespace zelnory::linux_host
