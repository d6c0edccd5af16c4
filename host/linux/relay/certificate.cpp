#include "host/linux/relay/certificate.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <memory>
#include <string>
#include <type_traits>

#include "host/linux/errors.h"

namespace zelnory::linux_host {
namespace {

Error GnutlsError(int code, std::string_view operation) {
    return Error{std::string{operation} + ": " + gnutls_strerror(code)};
}

struct KeyDeleter {
    void operator()(std::remove_pointer_t<gnutls_x509_privkey_t>* key) const {
        gnutls_x509_privkey_deinit(key);
    }
};
struct CertificateDeleter {
    void operator()(std::remove_pointer_t<gnutls_x509_crt_t>* certificate) const {
        gnutls_x509_crt_deinit(certificate);
    }
};

// The PEM text of a datum GnuTLS allocated, which is then wiped and freed.
std::string TakePem(gnutls_datum_t& datum) {
    std::string text(reinterpret_cast<const char*>(datum.data), datum.size);
    gnutls_memset(datum.data, 0, datum.size);
    gnutls_free(datum.data);
    datum = {};
    return text;
}

}  // namespace

Result<GTlsCertificate*> MakeRelayCertificate() {
    gnutls_x509_privkey_t raw_key = nullptr;
    if (const int code = gnutls_x509_privkey_init(&raw_key); code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_privkey_init"));
    }
    std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyDeleter> key{raw_key};
    if (const int code = gnutls_x509_privkey_generate(
            key.get(), GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_privkey_generate"));
    }

    gnutls_x509_crt_t raw_certificate = nullptr;
    if (const int code = gnutls_x509_crt_init(&raw_certificate); code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_crt_init"));
    }
    std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateDeleter> certificate{
        raw_certificate};
    unsigned char serial[16];
    if (const int code = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial); code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_rnd"));
    }
    serial[0] &= 0x7f;  // a positive number
    static constexpr char kName[] = "127.0.0.1";
    static constexpr unsigned char kAddress[] = {127, 0, 0, 1};
    const std::time_t now = std::time(nullptr);
    // Made for this run only; a year is longer than any run.
    const int steps[] = {
        gnutls_x509_crt_set_version(certificate.get(), 3),
        gnutls_x509_crt_set_serial(certificate.get(), serial, sizeof serial),
        gnutls_x509_crt_set_activation_time(certificate.get(), now - std::time_t{60} * 60),
        gnutls_x509_crt_set_expiration_time(certificate.get(),
                                            now + std::time_t{365} * 24 * 60 * 60),
        gnutls_x509_crt_set_dn_by_oid(certificate.get(), GNUTLS_OID_X520_COMMON_NAME, 0, kName,
                                      sizeof kName - 1),
        gnutls_x509_crt_set_subject_alt_name(certificate.get(), GNUTLS_SAN_IPADDRESS, kAddress,
                                             sizeof kAddress, GNUTLS_FSAN_SET),
        gnutls_x509_crt_set_basic_constraints(certificate.get(), 0, -1),
        gnutls_x509_crt_set_key_usage(certificate.get(), GNUTLS_KEY_DIGITAL_SIGNATURE),
        gnutls_x509_crt_set_key_purpose_oid(certificate.get(), GNUTLS_KP_TLS_WWW_SERVER, 0),
        gnutls_x509_crt_set_key(certificate.get(), key.get()),
        gnutls_x509_crt_sign2(certificate.get(), certificate.get(), key.get(), GNUTLS_DIG_SHA256,
                              0),
    };
    for (const int code : steps) {
        if (code < 0) return std::unexpected(GnutlsError(code, "making the relay certificate"));
    }

    gnutls_datum_t datum{};
    if (const int code = gnutls_x509_crt_export2(certificate.get(), GNUTLS_X509_FMT_PEM, &datum);
        code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_crt_export2"));
    }
    std::string pem = TakePem(datum);
    if (const int code = gnutls_x509_privkey_export2_pkcs8(key.get(), GNUTLS_X509_FMT_PEM, nullptr,
                                                           GNUTLS_PKCS_PLAIN, &datum);
        code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_privkey_export2_pkcs8"));
    }
    pem += TakePem(datum);

    GError* error = nullptr;
    GTlsCertificate* made = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    gnutls_memset(pem.data(), 0, pem.size());
    if (!made) return std::unexpected(TakeGError(error, "g_tls_certificate_new_from_pem"));
    return made;
}

}  // namespace zelnory::linux_host
