#include "host/linux/relay/certificate.h"

#include <gnutls/crypto.h>

#include <ctime>
#include <string>

#include "host/linux/certificates/gnutls_owners.h"
#include "host/linux/errors.h"

namespace zelnory::linux_host {
namespace {

Error GnutlsError(int code, std::string_view operation) {
    return Error{std::string{operation} + ": " + gnutls_strerror(code)};
}

std::string TextOf(const GnutlsDatum& datum) {
    return std::string(reinterpret_cast<const char*>(datum.Get().data), datum.Get().size);
}

}  // namespace

Result<GObjectOwner<GTlsCertificate>> MakeRelayCertificate() {
    GnutlsKey key;
    if (const int code = gnutls_x509_privkey_init(key.Put()); code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_privkey_init"));
    }
    // The bits argument carries a curve here, not a size: GNUTLS_CURVE_TO_BITS marks the value so
    // that exactly P-256 is generated.
    if (const int code = gnutls_x509_privkey_generate(
            key.Get(), GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_privkey_generate"));
    }

    GnutlsCertificate certificate;
    if (const int code = gnutls_x509_crt_init(certificate.Put()); code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_crt_init"));
    }
    unsigned char serial[16];
    if (const int code = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial); code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_rnd"));
    }
    // A DER integer is negative when its top bit is set: a first byte of 0x9c becomes 0x1c.
    serial[0] &= 0x7f;  // a positive number
    static constexpr char kName[] = "127.0.0.1";
    // An IP address entry takes the four raw bytes; the common name takes the text's nine
    // characters without the NUL.
    static constexpr unsigned char kAddress[] = {127, 0, 0, 1};
    // Validity runs from 3,600 seconds before this reading to 31,536,000 after it. The calls below
    // run in their listed order, and signing must stay last because the signature covers what the
    // others set.
    const std::time_t now = std::time(nullptr);
    // Made for this run only; a year is longer than any run.
    const int steps[] = {
        gnutls_x509_crt_set_version(certificate.Get(), 3),
        gnutls_x509_crt_set_serial(certificate.Get(), serial, sizeof serial),
        gnutls_x509_crt_set_activation_time(certificate.Get(), now - std::time_t{60} * 60),
        gnutls_x509_crt_set_expiration_time(certificate.Get(),
                                            now + std::time_t{365} * 24 * 60 * 60),
        gnutls_x509_crt_set_dn_by_oid(certificate.Get(), GNUTLS_OID_X520_COMMON_NAME, 0, kName,
                                      sizeof kName - 1),
        gnutls_x509_crt_set_subject_alt_name(certificate.Get(), GNUTLS_SAN_IPADDRESS, kAddress,
                                             sizeof kAddress, GNUTLS_FSAN_SET),
        gnutls_x509_crt_set_basic_constraints(certificate.Get(), 0, -1),
        gnutls_x509_crt_set_key_usage(certificate.Get(), GNUTLS_KEY_DIGITAL_SIGNATURE),
        gnutls_x509_crt_set_key_purpose_oid(certificate.Get(), GNUTLS_KP_TLS_WWW_SERVER, 0),
        gnutls_x509_crt_set_key(certificate.Get(), key.Get()),
        gnutls_x509_crt_sign2(certificate.Get(), certificate.Get(), key.Get(), GNUTLS_DIG_SHA256,
                              0),
    };
    // All the calls have run by now; the earliest failure is reported, since later ones may only
    // follow from it.
    for (const int code : steps) {
        if (code < 0) return std::unexpected(GnutlsError(code, "making the relay certificate"));
    }

    GnutlsDatum datum;
    if (const int code =
            gnutls_x509_crt_export2(certificate.Get(), GNUTLS_X509_FMT_PEM, datum.Put());
        code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_crt_export2"));
    }
    // Copied out before the same datum receives the key.
    std::string pem = TextOf(datum);
    if (const int code = gnutls_x509_privkey_export2_pkcs8(key.Get(), GNUTLS_X509_FMT_PEM, nullptr,
                                                           GNUTLS_PKCS_PLAIN, datum.Put());
        code < 0) {
        return std::unexpected(GnutlsError(code, "gnutls_x509_privkey_export2_pkcs8"));
    }
    pem += TextOf(datum);

    GError* error = nullptr;
    GObjectOwner<GTlsCertificate> made{g_tls_certificate_new_from_pem(pem.c_str(), -1, &error)};
    // This text holds the private key, so it is wiped once parsed, ahead of the check, and on a
    // failed parse too.
    gnutls_memset(pem.data(), 0, pem.size());
    if (!made) return std::unexpected(TakeGError(error, "g_tls_certificate_new_from_pem"));
    return made;
}

}  // namespace zelnory::linux_host
