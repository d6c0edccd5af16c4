/*
 * Walks the PKCS#11 tokens by index and, for each one whose flags do not mark it trusted, gathers
 * the URIs of its certificate objects. One result vector is passed down by reference and grows
 * token by token, so a failure on one token keeps what the earlier ones gave. GnuTLS handles and
 * blocks sit in owners, which free them on the early exits too.
 */
#include "host/linux/certificates/token_certificates.h"

#include "host/linux/certificates/gnutls_owners.h"

namespace zelnory::linux_host {
namespace {

// A certificate a CA signs others with identifies no user.
bool IsAuthority(gnutls_pkcs11_obj_t object) {
    GnutlsCertificate certificate;
    // A certificate that cannot be set up or parsed counts as an authority, so the caller leaves
    // it out.
    if (gnutls_x509_crt_init(certificate.Put()) != GNUTLS_E_SUCCESS) return true;
    if (gnutls_x509_crt_import_pkcs11(certificate.Get(), object) != GNUTLS_E_SUCCESS) return true;
    unsigned int ca = 0;
    const int constraints =
        gnutls_x509_crt_get_basic_constraints(certificate.Get(), nullptr, &ca, nullptr);
    // A negative result, as for a certificate without the basic constraints extension, counts as
    // no CA, so such a certificate is still listed.
    return constraints >= 0 && ca != 0;
}

void AddCertificatesOf(const char* token_url, std::vector<TokenCertificate>& found, ShellLog& log) {
    GnutlsBlock<gnutls_pkcs11_obj_t> objects;
    unsigned int count = 0;
    const int listed = gnutls_pkcs11_obj_list_import_url4(objects.Put(), &count, token_url,
                                                          GNUTLS_PKCS11_OBJ_FLAG_CRT);
    if (listed != GNUTLS_E_SUCCESS) {
        // This code says there was nothing to return, which is no failure and is not logged.
        if (listed != GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
            LogError(log, std::string{"cannot list the certificates on "} + token_url + ": " +
                              gnutls_strerror(listed));
        }
        return;
    }
    // each object is owned here, the array that held them by `objects`
    std::vector<GnutlsTokenObject> owned;
    for (unsigned int i = 0; i < count; ++i)
        owned.emplace_back(objects.Get()[i]);
    for (const auto& object : owned) {
        GnutlsBlock<char> uri;
        if (!IsAuthority(object.Get()) &&
            gnutls_pkcs11_obj_export_url(object.Get(), GNUTLS_PKCS11_URL_GENERIC, uri.Put()) ==
                GNUTLS_E_SUCCESS) {
            found.push_back({.uri = uri.Get()});
        }
    }
}

}  // namespace

std::vector<TokenCertificate> ListTokenCertificates(ShellLog& log) {
    std::vector<TokenCertificate> found;
    for (unsigned int seq = 0;; ++seq) {
        GnutlsBlock<char> token_url;
        const int got =
            gnutls_pkcs11_token_get_url(seq, GNUTLS_PKCS11_URL_GENERIC, token_url.Put());
        // The index has run past the last token: this is the loop's normal end.
        if (got == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
        if (got != GNUTLS_E_SUCCESS) {
            LogError(log, std::string{"cannot list the security tokens: "} + gnutls_strerror(got));
            break;
        }
        unsigned int flags = 0;
        // the system's trust stores hold the CAs every site is checked against, no identity
        if (gnutls_pkcs11_token_get_flags(token_url.Get(), &flags) == GNUTLS_E_SUCCESS &&
            (flags & GNUTLS_PKCS11_TOKEN_TRUSTED) == 0) {
            AddCertificatesOf(token_url.Get(), found, log);
        }
    }
    return found;
}

}  // namespace zelnory::linux_host
