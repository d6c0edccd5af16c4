/*
 * Walks the PKCS#11 tokens by index and collects the URIs of certificates that may identify a
 * user. A token flagged as trusted is skipped whole; on the others, a certificate marked as a CA
 * is left out. An error is logged and ends the listing of that token, or of all further tokens,
 * and whatever was found before it is still returned.
 */
#include "host/linux/token_certificates.h"

#include <gnutls/gnutls.h>
#include <gnutls/pkcs11.h>
#include <gnutls/x509.h>

namespace zelnory::linux_host {
namespace {

// A certificate a CA signs others with identifies no user.
bool IsAuthority(gnutls_pkcs11_obj_t object) {
    gnutls_x509_crt_t certificate = nullptr;
    if (gnutls_x509_crt_init(&certificate) != GNUTLS_E_SUCCESS) return true;
    // Stays true when the import fails, so a certificate that cannot be parsed is left out of the
    // list.
    bool authority = true;
    if (gnutls_x509_crt_import_pkcs11(certificate, object) == GNUTLS_E_SUCCESS) {
        unsigned int ca = 0;
        const int constraints =
            gnutls_x509_crt_get_basic_constraints(certificate, nullptr, &ca, nullptr);
        // A certificate without the basic constraints extension gives a negative result and counts
        // as a user's, as does one whose CA flag is 0.
        authority = constraints >= 0 && ca != 0;
    }
    gnutls_x509_crt_deinit(certificate);
    return authority;
}

void AddCertificatesOf(const char* token_url, std::vector<TokenCertificate>& found, ShellLog& log) {
    gnutls_pkcs11_obj_t* objects = nullptr;
    unsigned int count = 0;
    const int listed =
        gnutls_pkcs11_obj_list_import_url4(&objects, &count, token_url, GNUTLS_PKCS11_OBJ_FLAG_CRT);
    if (listed != GNUTLS_E_SUCCESS) {
        // Finding nothing to list is an ordinary outcome for a token and gets no log line.
        if (listed != GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
            LogError(log, std::string{"cannot list the certificates on "} + token_url + ": " +
                              gnutls_strerror(listed));
        }
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        char* uri = nullptr;
        if (!IsAuthority(objects[i]) &&
            gnutls_pkcs11_obj_export_url(objects[i], GNUTLS_PKCS11_URL_GENERIC, &uri) ==
                GNUTLS_E_SUCCESS) {
            found.push_back({.uri = uri});
        }
        // Still null for an authority, which gnutls_free accepts.
        gnutls_free(uri);
        gnutls_pkcs11_obj_deinit(objects[i]);
    }
    gnutls_free(objects);
}

}  // namespace

std::vector<TokenCertificate> ListTokenCertificates(ShellLog& log) {
    std::vector<TokenCertificate> found;
    for (unsigned int seq = 0;; ++seq) {
        char* token_url = nullptr;
        const int got = gnutls_pkcs11_token_get_url(seq, GNUTLS_PKCS11_URL_GENERIC, &token_url);
        // The index has passed the last token: with two tokens, seq 0 and 1 give URLs and seq 2
        // ends the loop.
        if (got == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
        if (got != GNUTLS_E_SUCCESS) {
            LogError(log, std::string{"cannot list the security tokens: "} + gnutls_strerror(got));
            break;
        }
        unsigned int flags = 0;
        // the system's trust stores hold the CAs every site is checked against, no identity
        if (gnutls_pkcs11_token_get_flags(token_url, &flags) == GNUTLS_E_SUCCESS &&
            (flags & GNUTLS_PKCS11_TOKEN_TRUSTED) == 0) {
            AddCertificatesOf(token_url, found, log);
        }
        gnutls_free(token_url);
    }
    return found;
}

}  // namespace zelnory::linux_host
