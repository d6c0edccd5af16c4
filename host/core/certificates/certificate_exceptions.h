// Certificates the user chose to trust for one server, a host and a port, though the system
// does not: each pinned to the certificate's SHA-256, kept in the user data folder between
// runs. A different certificate on that server later is asked about again, as changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelnory {

struct CertificateException {
    std::string host;        // lower case; an IPv6 address without brackets
    int port = 0;            // 1 to 65535, the scheme's default written out
    std::string sha256;      // the DER certificate's digest, lower-case hex
    std::string der_base64;  // the certificate itself, for telling the engine again at start
};

struct CertificateExceptions {
    std::vector<CertificateException> entries;
};

enum class CertificateVerdict {
    Trusted,  // this certificate is the one trusted for this server
    Changed,  // another certificate was trusted for this server
    Unknown,  // nothing was trusted for this server
};

CertificateVerdict CheckCertificate(const CertificateExceptions& exceptions, std::string_view host,
                                    int port, std::string_view sha256);

// Whether a certificate the system does not trust is taken for a connection to this server:
// only where the user trusted exactly it for exactly this server. A changed one is not, before
// the user answered about it; neither is one trusted for another port of the host.
bool TakesUntrustedCertificate(const CertificateExceptions& exceptions, std::string_view host,
                               int port, std::string_view sha256);

// Trusts the certificate for its server, in place of what was trusted there before.
void TrustCertificate(CertificateExceptions& exceptions, CertificateException exception);

// The file: a first line naming the format, then one exception a line:
// "<host> <port> <sha256> <base64 of the DER certificate>".
std::string SerializeCertificateExceptions(const CertificateExceptions& exceptions);

struct ParsedCertificateExceptions {
    CertificateExceptions exceptions;
    std::size_t skipped_lines = 0;  // lines that are no exception, left out
    bool known_format = true;       // false: the first line names no format of ours
};

ParsedCertificateExceptions ParseCertificateExceptions(std::string_view text);

// "AB:CD:..." from lower-case hex: how certificate viewers show a fingerprint.
std::string FingerprintText(std::string_view sha256);

// What is wrong with a certificate, as the TLS layer reports it.
struct CertificateProblems {
    bool unknown_issuer = false;
    bool bad_identity = false;
    bool not_yet_valid = false;
    bool expired = false;
    bool revoked = false;
    bool insecure = false;
    bool other = false;
};

// One plain sentence per problem, in that order; never empty (an empty set says it could not
// be checked).
std::vector<std::string> DescribeCertificateProblems(const CertificateProblems& problems,
                                                     std::string_view host);

// The question's first line: for a certificate never trusted, or for one that changed.
std::string CertificateHeading(std::string_view site, CertificateVerdict verdict);

}  // namespace zelnory
