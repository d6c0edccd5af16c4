#include "host/core/certificates/certificate_exceptions.h"

#include <algorithm>

#include "host/core/text/ascii.h"
#include "host/core/text/record_lines.h"

namespace zelnory {
namespace {

constexpr std::string_view kFormatLine = "zelnory certificate exceptions 1";

bool SameServer(const CertificateException& entry, std::string_view host, int port) {
    return entry.port == port && EqualsIgnoringAsciiCase(entry.host, host);
}

bool IsSha256Text(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, IsLowerHexDigit);
}

bool IsBase64Text(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    const auto padding = text.find('=');
    if (padding != std::string_view::npos) {
        if (padding < text.size() - 2) return false;
        if (text.find_first_not_of('=', padding) != std::string_view::npos) return false;
    }
    return std::ranges::all_of(text.substr(0, padding), [](char c) {
        return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '/';
    });
}

// A host as it may stand in the file: no separator, no control character, not empty.
bool IsHostText(std::string_view text) {
    return !text.empty() && text.size() <= 255 && std::ranges::none_of(text, [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    });
}

}  // namespace

CertificateVerdict CheckCertificate(const CertificateExceptions& exceptions, std::string_view host,
                                    int port, std::string_view sha256) {
    auto verdict = CertificateVerdict::Unknown;
    for (const auto& entry : exceptions.entries) {
        if (!SameServer(entry, host, port)) continue;
        if (entry.sha256 == sha256) return CertificateVerdict::Trusted;
        verdict = CertificateVerdict::Changed;
    }
    return verdict;
}

bool TakesUntrustedCertificate(const CertificateExceptions& exceptions, std::string_view host,
                               int port, std::string_view sha256) {
    return CheckCertificate(exceptions, host, port, sha256) == CertificateVerdict::Trusted;
}

void TrustCertificate(CertificateExceptions& exceptions, CertificateException exception) {
    exception.host = AsciiLower(exception.host);
    std::erase_if(exceptions.entries, [&](const CertificateException& entry) {
        return SameServer(entry, exception.host, exception.port);
    });
    exceptions.entries.push_back(std::move(exception));
}

std::string SerializeCertificateExceptions(const CertificateExceptions& exceptions) {
    std::string text{kFormatLine};
    text += '\n';
    for (const auto& entry : exceptions.entries) {
        text += entry.host + ' ' + std::to_string(entry.port) + ' ' + entry.sha256 + ' ' +
                entry.der_base64 + '\n';
    }
    return text;
}

ParsedCertificateExceptions ParseCertificateExceptions(std::string_view text) {
    ParsedCertificateExceptions parsed;
    const auto read = ReadRecordLines(text, kFormatLine);
    // not a file of ours: nothing in it is trusted
    parsed.known_format = read.known_format;
    for (const auto& fields : read.records) {
        const auto port = fields.size() == 4 ? ParsePortField(fields[1]) : std::nullopt;
        if (!port || !IsHostText(fields[0]) || !IsSha256Text(fields[2]) ||
            !IsBase64Text(fields[3])) {
            ++parsed.skipped_lines;
            continue;
        }
        TrustCertificate(parsed.exceptions, {.host = std::string{fields[0]},
                                             .port = *port,
                                             .sha256 = std::string{fields[2]},
                                             .der_base64 = std::string{fields[3]}});
    }
    return parsed;
}

std::string FingerprintText(std::string_view sha256) {
    std::string text;
    for (std::size_t i = 0; i < sha256.size(); ++i) {
        if (i > 0 && i % 2 == 0) text += ':';
        text += AsciiUpper(sha256[i]);
    }
    return text;
}

std::vector<std::string> DescribeCertificateProblems(const CertificateProblems& problems,
                                                     std::string_view host) {
    std::vector<std::string> sentences;
    if (problems.unknown_issuer) {
        sentences.emplace_back(
            "It is not signed by an authority this computer trusts (it may be self-signed).");
    }
    if (problems.bad_identity) {
        sentences.push_back("It was issued for another name than " + std::string{host} + ".");
    }
    if (problems.not_yet_valid) sentences.emplace_back("It is not valid yet.");
    if (problems.expired) sentences.emplace_back("It has expired.");
    if (problems.revoked) sentences.emplace_back("It has been revoked by its issuer.");
    if (problems.insecure) sentences.emplace_back("It is signed with an insecure algorithm.");
    if (problems.other || sentences.empty()) {
        sentences.emplace_back("It could not be checked.");
    }
    return sentences;
}

std::string CertificateHeading(std::string_view site, CertificateVerdict verdict) {
    if (verdict == CertificateVerdict::Changed) {
        return "The certificate of " + std::string{site} +
               " has changed since you trusted it. This may be a new certificate of the "
               "server, or another machine posing as it.";
    }
    return std::string{site} + " presents a certificate this computer does not trust.";
}

}  // namespace zelnory
