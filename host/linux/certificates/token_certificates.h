// Certificates on the user's security tokens (smart cards, USB tokens, software tokens), found
// through the PKCS#11 modules the system registers with p11-kit. Only a certificate's URI is
// read here: its key stays on the token, which asks for its PIN when the key is first used.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "host/core/run/logs.h"

namespace zelnory::linux_host {

struct TokenCertificate {
    std::string uri;  // "pkcs11:...;type=cert"
};

// The certificates on every token but the system's trust stores, a CA's certificates left out:
// what may identify the user. A module that cannot be read is logged and skipped.
std::vector<TokenCertificate> ListTokenCertificates(ShellLog& log);

}  // namespace zelnory::linux_host
