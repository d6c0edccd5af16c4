// The client certificates the user chose for a server (a host and a port), remembered between
// runs by their files' paths (or a token's URI) only: never a copy of a certificate or a key,
// never a passphrase or a PIN.
// The dialog for a server that asks for a certificate offers its remembered choices first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelnory {

struct ClientCertificateChoice {
    std::string host;              // lower case; an IPv6 address without brackets
    int port = 0;                  // 1 to 65535, the scheme's default written out
    std::string certificate_path;  // a PKCS#12 bundle, a PEM certificate, or a token's URI
    // the PEM key's own file or the token key's URI; empty when the first file holds the key
    std::string key_path;
};

struct ClientCertificateChoices {
    std::vector<ClientCertificateChoice> entries;  // the latest choice first
};

// The choices remembered for this server, the latest first.
std::vector<ClientCertificateChoice> ChoicesForServer(const ClientCertificateChoices& choices,
                                                      std::string_view host, int port);

// Puts the choice first for its server; the same files chosen before for it go.
void RememberChoice(ClientCertificateChoices& choices, ClientCertificateChoice choice);

// The file: a first line naming the format, then a choice a line, its fields percent-encoded
// and separated by spaces: "<host> <port> <certificate path> <key path or ->".
std::string SerializeClientCertificateChoices(const ClientCertificateChoices& choices);

struct ParsedClientCertificateChoices {
    ClientCertificateChoices choices;
    std::size_t skipped_lines = 0;  // lines that are no choice, left out
    bool known_format = true;       // false: the first line names no format of ours
};

ParsedClientCertificateChoices ParseClientCertificateChoices(std::string_view text);

// What a chosen file holds: a PKCS#12 bundle by its name (.p12, .pfx), PEM by its first bytes;
// anything else (DER, say) is not taken.
enum class CertificateFileKind { Pkcs12, Pem, Unknown };
CertificateFileKind KindOfCertificateFile(std::string_view path, std::string_view first_bytes);

}  // namespace zelnory
