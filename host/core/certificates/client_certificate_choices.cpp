#include "host/core/certificates/client_certificate_choices.h"

#include <algorithm>

#include "host/core/certificates/token_uris.h"
#include "host/core/text/ascii.h"
#include "host/core/text/record_lines.h"
#include "host/core/text/url.h"

namespace zelnory {
namespace {

constexpr std::string_view kFormatLine = "zelnory client certificates 1";
constexpr std::string_view kNoKeyFile = "-";

bool SameServer(const ClientCertificateChoice& entry, std::string_view host, int port) {
    return entry.port == port && EqualsIgnoringAsciiCase(entry.host, host);
}

// An absolute path with no NUL byte, as the dialog's file chooser gives, or a token's URI.
bool IsPathText(std::string_view text) {
    return (text.starts_with('/') && text.find('\0') == std::string_view::npos) || IsTokenUri(text);
}

}  // namespace

std::vector<ClientCertificateChoice> ChoicesForServer(const ClientCertificateChoices& choices,
                                                      std::string_view host, int port) {
    std::vector<ClientCertificateChoice> found;
    for (const auto& entry : choices.entries) {
        if (SameServer(entry, host, port)) found.push_back(entry);
    }
    return found;
}

void RememberChoice(ClientCertificateChoices& choices, ClientCertificateChoice choice) {
    choice.host = AsciiLower(choice.host);
    std::erase_if(choices.entries, [&](const ClientCertificateChoice& entry) {
        return SameServer(entry, choice.host, choice.port) &&
               entry.certificate_path == choice.certificate_path;
    });
    choices.entries.insert(choices.entries.begin(), std::move(choice));
}

std::string SerializeClientCertificateChoices(const ClientCertificateChoices& choices) {
    std::string text{kFormatLine};
    text += '\n';
    for (const auto& entry : choices.entries) {
        text += PercentEncode(entry.host) + ' ' + std::to_string(entry.port) + ' ' +
                PercentEncode(entry.certificate_path) + ' ' +
                (entry.key_path.empty() ? std::string{kNoKeyFile} : PercentEncode(entry.key_path)) +
                '\n';
    }
    return text;
}

ParsedClientCertificateChoices ParseClientCertificateChoices(std::string_view text) {
    ParsedClientCertificateChoices parsed;
    const auto read = ReadRecordLines(text, kFormatLine);
    parsed.known_format = read.known_format;
    for (const auto& fields : read.records) {
        const auto port = fields.size() == 4 ? ParsePortField(fields[1]) : std::nullopt;
        if (!port) {
            ++parsed.skipped_lines;
            continue;
        }
        const auto host = PercentDecode(fields[0]);
        const auto certificate = PercentDecode(fields[2]);
        const auto key =
            fields[3] == kNoKeyFile ? Result<std::string>{std::string{}} : PercentDecode(fields[3]);
        const bool ok =
            host && certificate && key && !host->empty() &&
            std::ranges::none_of(
                *host, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }) &&
            IsPathText(*certificate) && (key->empty() || IsPathText(*key));
        if (!ok) {
            ++parsed.skipped_lines;
            continue;
        }
        parsed.choices.entries.push_back({.host = AsciiLower(*host),
                                          .port = *port,
                                          .certificate_path = *certificate,
                                          .key_path = *key});
    }
    return parsed;
}

CertificateFileKind KindOfCertificateFile(std::string_view path, std::string_view first_bytes) {
    const auto dot = path.rfind('.');
    const auto extension = AsciiLower(dot == std::string_view::npos ? "" : path.substr(dot + 1));
    if (extension == "p12" || extension == "pfx") return CertificateFileKind::Pkcs12;
    if (first_bytes.find("-----BEGIN ") != std::string_view::npos) return CertificateFileKind::Pem;
    return CertificateFileKind::Unknown;
}

}  // namespace zelnory
