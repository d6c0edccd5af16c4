#include "host/core/certificate_exceptions.h"

#include <algorithm>
#include <charconv>

#include "host/core/ascii.h"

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

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const auto end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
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
    bool first = true;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        auto line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != kFormatLine) {
                // Not a file of ours: nothing in it is trusted.
                parsed.known_format = false;
                return parsed;
            }
            continue;
        }
        if (line.empty()) continue;
        const auto fields = Fields(line);
        int port = 0;
        const bool port_ok =
            fields.size() == 4 &&
            std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), port).ec ==
                std::errc{} &&
            std::to_string(port) == fields[1] && port >= 1 && port <= 65535;
        if (!port_ok || !IsHostText(fields[0]) || !IsSha256Text(fields[2]) ||
            !IsBase64Text(fields[3])) {
            ++parsed.skipped_lines;
            continue;
        }
        TrustCertificate(parsed.exceptions, {.host = std::string{fields[0]},
                                             .port = port,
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
