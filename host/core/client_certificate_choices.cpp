#include "host/core/client_certificate_choices.h"

#include <algorithm>
#include <charconv>

#include "host/core/ascii.h"
#include "host/core/url.h"

namespace zelnory {
namespace {

constexpr std::string_view kFormatLine = "zelnory client certificates 1";
constexpr std::string_view kNoKeyFile = "-";

bool SameServer(const ClientCertificateChoice& entry, std::string_view host, int port) {
    return entry.port == port && EqualsIgnoringAsciiCase(entry.host, host);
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

// An absolute path with no NUL byte: what the dialog's file chooser gives.
bool IsPathText(std::string_view text) {
    return text.starts_with('/') && text.find('\0') == std::string_view::npos;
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
    bool first = true;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        auto line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != kFormatLine) {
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
        if (!port_ok) {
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
                                          .port = port,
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
