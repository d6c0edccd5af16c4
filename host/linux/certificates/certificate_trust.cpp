#include "host/linux/certificates/certificate_trust.h"

#include "host/core/text/display_text.h"
#include "host/linux/errors.h"
#include "host/linux/owners.h"
#include "host/linux/private_files.h"

namespace zelnory::linux_host {
namespace {

// The certificate's DER bytes; the caller owns them.
GBytes* DerOf(GTlsCertificate* certificate) {
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    if (!der) return g_bytes_new(nullptr, 0);
    return g_byte_array_free_to_bytes(der);
}

std::string TakeText(char* text) {
    const GText owned{text};
    return owned ? owned.Get() : "";
}

std::string Sha256Of(GBytes* der) {
    return TakeText(g_compute_checksum_for_bytes(G_CHECKSUM_SHA256, der));
}

GObjectOwner<GTlsCertificate> CertificateFromBase64(const std::string& base64) {
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64)
        pem += base64.substr(i, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    return GObjectOwner<GTlsCertificate>{g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr)};
}

// Takes the date.
std::string DateText(GDateTime* date) {
    g_autoptr(GDateTime) owned = date;
    if (!owned) return "unknown";
    g_autoptr(GDateTime) utc = g_date_time_to_utc(owned);
    return TakeText(g_date_time_format(utc, "%Y-%m-%d %H:%M:%S UTC"));
}

Result<void> Save(const CertificateTrust& trust) {
    return WritePrivateFile(trust.file, SerializeCertificateExceptions(trust.exceptions),
                            "the certificate exception");
}

}  // namespace

void LoadCertificateTrust(CertificateTrust& trust) {
    const auto text = ReadPrivateFile(trust.file, "cannot read the certificate exceptions");
    if (!text) LogError(*trust.log, text.error().message);
    if (!text || !*text) return;
    auto parsed = ParseCertificateExceptions(**text);
    if (!parsed.known_format) {
        LogError(*trust.log, trust.file + " is not a list of certificate exceptions; none is used");
        return;
    }
    if (parsed.skipped_lines > 0) {
        LogError(*trust.log, trust.file + ": " + std::to_string(parsed.skipped_lines) +
                                 " unreadable line(s) left out");
    }
    for (const auto& entry : parsed.exceptions.entries) {
        const auto certificate = CertificateFromBase64(entry.der_base64);
        if (!certificate || CertificateSha256(certificate.Get()) != entry.sha256) {
            LogError(*trust.log, "a certificate exception for " + entry.host + ":" +
                                     std::to_string(entry.port) + " does not match its digest");
            continue;
        }
        webkit_network_session_allow_tls_certificate_for_host(trust.session, certificate.Get(),
                                                              entry.host.c_str());
        TrustCertificate(trust.exceptions, entry);
    }
}

std::string CertificateSha256(GTlsCertificate* certificate) {
    g_autoptr(GBytes) der = DerOf(certificate);
    return Sha256Of(der);
}

CertificateVerdict CheckServerCertificate(const CertificateTrust& trust, const WebOrigin& server,
                                          GTlsCertificate* certificate) {
    return CheckCertificate(trust.exceptions, server.host, EffectivePort(server),
                            CertificateSha256(certificate));
}

bool TakesServerCertificate(const CertificateTrust& trust, const WebOrigin& server,
                            GTlsCertificate* certificate) {
    return TakesUntrustedCertificate(trust.exceptions, server.host, EffectivePort(server),
                                     CertificateSha256(certificate));
}

Result<void> TrustServerCertificate(CertificateTrust& trust, const WebOrigin& server,
                                    GTlsCertificate* certificate) {
    // the digest and the text kept from the one DER copy
    g_autoptr(GBytes) der = DerOf(certificate);
    gsize size = 0;
    const auto* data = static_cast<const guchar*>(g_bytes_get_data(der, &size));
    std::string base64 = TakeText(g_base64_encode(data, size));
    std::string sha256 = Sha256Of(der);
    // the session accepts it at once, even if the file cannot be written
    webkit_network_session_allow_tls_certificate_for_host(trust.session, certificate,
                                                          server.host.c_str());
    TrustCertificate(trust.exceptions, {.host = server.host,
                                        .port = EffectivePort(server),
                                        .sha256 = std::move(sha256),
                                        .der_base64 = std::move(base64)});
    return Save(trust);
}

CertificateProblems ProblemsOf(GTlsCertificateFlags errors) {
    constexpr auto known = G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY |
                           G_TLS_CERTIFICATE_NOT_ACTIVATED | G_TLS_CERTIFICATE_EXPIRED |
                           G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_INSECURE;
    return {.unknown_issuer = (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) != 0,
            .bad_identity = (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) != 0,
            .not_yet_valid = (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) != 0,
            .expired = (errors & G_TLS_CERTIFICATE_EXPIRED) != 0,
            .revoked = (errors & G_TLS_CERTIFICATE_REVOKED) != 0,
            .insecure = (errors & G_TLS_CERTIFICATE_INSECURE) != 0,
            .other = (errors & ~known) != 0};
}

CertificateFacts FactsOf(GTlsCertificate* certificate) {
    // the names are the certificate's maker's words
    return {.subject = DisplayText(TakeText(g_tls_certificate_get_subject_name(certificate))),
            .issuer = DisplayText(TakeText(g_tls_certificate_get_issuer_name(certificate))),
            .valid_from = DateText(g_tls_certificate_get_not_valid_before(certificate)),
            .valid_until = DateText(g_tls_certificate_get_not_valid_after(certificate)),
            .fingerprint = FingerprintText(CertificateSha256(certificate))};
}

}  // namespace zelnory::linux_host
