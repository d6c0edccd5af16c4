#include "host/linux/certificates/client_certificates.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <memory>

#include "host/core/certificates/token_uris.h"
#include "host/core/text/secret_text.h"
#include "host/linux/certificates/gnutls_owners.h"
#include "host/linux/errors.h"
#include "host/linux/private_files.h"

namespace zelnory::linux_host {
namespace {

// Certificate files are small; a larger file is no certificate and is not read whole.
constexpr gsize kMaxCertificateFile = 1 << 20;

std::expected<std::string, CertificateLoadError> ReadFile(const std::string& path) {
    const auto unusable = [&](std::string why) {
        return std::unexpected(CertificateLoadError{.kind = CertificateLoadFailure::Unusable,
                                                    .message = path + ": " + std::move(why)});
    };
    GStatBuf status;
    if (g_stat(path.c_str(), &status) != 0) return unusable("cannot be read");
    if (!S_ISREG(status.st_mode)) return unusable("is not a file");
    if (static_cast<gsize>(status.st_size) > kMaxCertificateFile) return unusable("is too large");
    g_autofree char* data = nullptr;
    gsize size = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(path.c_str(), &data, &size, &error)) return unusable(error->message);
    std::string text(data, size);
    // a key may be in it
    std::fill_n(data, size, '\0');
    return text;
}

// The PEM blocks whose label ends with `label` ("CERTIFICATE", "PRIVATE KEY"), in order.
std::string PemBlocks(std::string_view text, std::string_view label) {
    std::string blocks;
    std::size_t at = 0;
    while ((at = text.find("-----BEGIN ", at)) != std::string_view::npos) {
        const auto label_end = text.find("-----", at + 11);
        if (label_end == std::string_view::npos) break;
        const auto name = text.substr(at + 11, label_end - at - 11);
        const std::string end_line = "-----END " + std::string{name} + "-----";
        const auto end = text.find(end_line, label_end);
        if (end == std::string_view::npos) break;
        if (name.ends_with(label)) {
            blocks += text.substr(at, end + end_line.size() - at);
            blocks += '\n';
        }
        at = end + end_line.size();
    }
    return blocks;
}

bool IsEncryptedKey(std::string_view key) {
    return key.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           key.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

// The key without its protection, as PKCS#8 PEM, for GLib, which reads no protected PEM key.
std::expected<std::string, CertificateLoadError> DecryptKey(const std::string& key,
                                                            const std::string& passphrase,
                                                            const std::string& path) {
    if (passphrase.empty()) {
        return std::unexpected(CertificateLoadError{.kind = CertificateLoadFailure::NeedsPassphrase,
                                                    .message = path + " is protected"});
    }
    GnutlsKey parsed;
    if (gnutls_x509_privkey_init(parsed.Put()) != GNUTLS_E_SUCCESS) {
        return std::unexpected(CertificateLoadError{.kind = CertificateLoadFailure::Unusable,
                                                    .message = "no memory for the key"});
    }
    gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())),
                      static_cast<unsigned>(key.size())};
    const int imported =
        gnutls_x509_privkey_import2(parsed.Get(), &in, GNUTLS_X509_FMT_PEM, passphrase.c_str(), 0);
    if (imported != GNUTLS_E_SUCCESS) {
        const bool wrong = imported == GNUTLS_E_DECRYPTION_FAILED ||
                           imported == GNUTLS_E_PK_DECRYPTION_FAILED ||
                           imported == GNUTLS_E_ASN1_DER_ERROR;
        return std::unexpected(
            CertificateLoadError{.kind = wrong ? CertificateLoadFailure::WrongPassphrase
                                               : CertificateLoadFailure::Unusable,
                                 .message = path + ": " + gnutls_strerror(imported)});
    }
    GnutlsDatum out;
    const int exported = gnutls_x509_privkey_export2_pkcs8(parsed.Get(), GNUTLS_X509_FMT_PEM,
                                                           nullptr, GNUTLS_PKCS_PLAIN, out.Put());
    if (exported != GNUTLS_E_SUCCESS) {
        return std::unexpected(
            CertificateLoadError{.kind = CertificateLoadFailure::Unusable,
                                 .message = path + ": " + gnutls_strerror(exported)});
    }
    return std::string(reinterpret_cast<const char*>(out.Get().data), out.Get().size);
}

// `data` is the bundle's bytes, wiped here.
LoadedCertificate LoadPkcs12(const std::string& path, std::string data,
                             const std::string& passphrase) {
    const auto* bytes = reinterpret_cast<const guint8*>(data.data());
    g_autoptr(GError) error = nullptr;
    // a bundle without a passphrase is made with none or with an empty one
    GObjectOwner<GTlsCertificate> certificate{g_tls_certificate_new_from_pkcs12(
        bytes, data.size(), passphrase.empty() ? nullptr : passphrase.c_str(), &error)};
    if (!certificate && passphrase.empty() &&
        g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE_PASSWORD)) {
        g_clear_error(&error);
        certificate.Reset(g_tls_certificate_new_from_pkcs12(bytes, data.size(), "", &error));
    }
    WipeText(data);
    if (certificate) return certificate;
    const bool password = g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE_PASSWORD);
    CertificateLoadError failure{
        .kind = !password            ? CertificateLoadFailure::Unusable
                : passphrase.empty() ? CertificateLoadFailure::NeedsPassphrase
                                     : CertificateLoadFailure::WrongPassphrase,
        .message = path + ": " + (error ? error->message : "not a certificate bundle")};
    return std::unexpected(failure);
}

// `text` is the first file's text, wiped here.
LoadedCertificate LoadPem(const ClientCertificateChoice& choice, std::string text,
                          const std::string& passphrase) {
    const std::string certificates = PemBlocks(text, "CERTIFICATE");
    if (certificates.empty()) {
        WipeText(text);
        return std::unexpected(
            CertificateLoadError{.kind = CertificateLoadFailure::Unusable,
                                 .message = choice.certificate_path + " holds no certificate"});
    }
    std::string key_path = choice.key_path.empty() ? choice.certificate_path : choice.key_path;
    std::string key = PemBlocks(text, "PRIVATE KEY");
    WipeText(text);
    if (!choice.key_path.empty()) {
        auto key_text = ReadFile(choice.key_path);
        if (!key_text) return std::unexpected(key_text.error());
        WipeText(key);
        key = PemBlocks(*key_text, "PRIVATE KEY");
        WipeText(*key_text);
    }
    if (key.empty()) {
        return std::unexpected(CertificateLoadError{
            .kind = choice.key_path.empty() ? CertificateLoadFailure::NeedsKeyFile
                                            : CertificateLoadFailure::Unusable,
            .message = key_path + " holds no private key"});
    }
    if (IsEncryptedKey(key)) {
        auto plain = DecryptKey(key, passphrase, key_path);
        WipeText(key);
        if (!plain) return std::unexpected(plain.error());
        key = std::move(*plain);
    }
    std::string pem = certificates + key;
    WipeText(key);
    g_autoptr(GError) error = nullptr;
    GObjectOwner<GTlsCertificate> certificate{
        g_tls_certificate_new_from_pem(pem.c_str(), -1, &error)};
    WipeText(pem);
    if (certificate) return certificate;
    return std::unexpected(CertificateLoadError{
        .kind = CertificateLoadFailure::Unusable,
        .message = choice.certificate_path + ": " + (error ? error->message : "not usable")});
}

// A certificate on a token: its key stays there, and the token asks for its PIN when the key
// is first used.
LoadedCertificate LoadTokenCertificate(const ClientCertificateChoice& choice) {
    const std::string key =
        choice.key_path.empty() ? TokenKeyUri(choice.certificate_path) : choice.key_path;
    g_autoptr(GError) error = nullptr;
    GObjectOwner<GTlsCertificate> certificate{g_tls_certificate_new_from_pkcs11_uris(
        choice.certificate_path.c_str(), key.c_str(), &error)};
    if (certificate) return certificate;
    return std::unexpected(CertificateLoadError{
        .kind = CertificateLoadFailure::Unusable,
        .message = TokenCertificateName(choice.certificate_path) + ": " +
                   (error ? error->message : "not on any token that is present")});
}

}  // namespace

}  // namespace zelnory::linux_host

// The interaction answering a token's PIN request from the PINs held when it was made.
struct ZelnoryHeldPinInteraction {
    GTlsInteraction parent;
    // made in the instance's init and ended in its finalize, as a C++ member of a GObject is
    std::vector<zelnory::linux_host::HeldTokenPin> pins;
};

struct ZelnoryHeldPinInteractionClass {
    GTlsInteractionClass parent_class;
};

G_DEFINE_TYPE(ZelnoryHeldPinInteraction, zelnory_held_pin_interaction, G_TYPE_TLS_INTERACTION)

namespace {

void HeldPinFinalize(GObject* object) {
    auto* self = reinterpret_cast<ZelnoryHeldPinInteraction*>(object);
    for (auto& held : self->pins)
        zelnory::WipeText(held.pin);
    std::destroy_at(&self->pins);
    G_OBJECT_CLASS(zelnory_held_pin_interaction_parent_class)->finalize(object);
}

GTlsInteractionResult HeldPinAsk(GTlsInteraction* interaction, GTlsPassword* password,
                                 GCancellable*, GError**) {
    auto* self = reinterpret_cast<ZelnoryHeldPinInteraction*>(interaction);
    // a retry means the held PIN was refused: another wrong one would bring the lock nearer
    if ((g_tls_password_get_flags(password) & G_TLS_PASSWORD_RETRY) != 0) {
        return G_TLS_INTERACTION_UNHANDLED;
    }
    const char* description = g_tls_password_get_description(password);
    const auto token = zelnory::TokenLabelOfPinRequest(description ? description : "");
    for (const auto& held : self->pins) {
        if (held.token == token) {
            g_tls_password_set_value(password, reinterpret_cast<const guchar*>(held.pin.data()),
                                     static_cast<gssize>(held.pin.size()));
            return G_TLS_INTERACTION_HANDLED;
        }
    }
    return G_TLS_INTERACTION_UNHANDLED;
}

}  // namespace

static void zelnory_held_pin_interaction_init(ZelnoryHeldPinInteraction* self) {
    std::construct_at(&self->pins);
}

static void zelnory_held_pin_interaction_class_init(ZelnoryHeldPinInteractionClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = HeldPinFinalize;
    G_TLS_INTERACTION_CLASS(klass)->ask_password = HeldPinAsk;
}

namespace zelnory::linux_host {

void HoldTokenPin(ClientCertificates& certificates, std::string token, const std::string& pin) {
    const auto held = std::ranges::find_if(
        certificates.pins, [&](const HeldTokenPin& entry) { return entry.token == token; });
    if (held == certificates.pins.end()) {
        certificates.pins.push_back({.token = std::move(token), .pin = pin});
        return;
    }
    WipeText(held->pin);
    held->pin = pin;
}

GObjectOwner<GTlsInteraction> NewHeldPinInteraction(const ClientCertificates& certificates) {
    auto* interaction = static_cast<ZelnoryHeldPinInteraction*>(
        g_object_new(zelnory_held_pin_interaction_get_type(), nullptr));
    interaction->pins = certificates.pins;
    return GObjectOwner<GTlsInteraction>{G_TLS_INTERACTION(interaction)};
}

void LoadClientCertificateChoices(ClientCertificates& certificates) {
    const auto text = ReadPrivateFile(certificates.file, "cannot read " + certificates.file);
    if (!text) LogError(*certificates.log, text.error().message);
    if (!text || !*text) return;
    const auto parsed = ParseClientCertificateChoices(**text);
    if (!parsed.known_format) {
        LogError(*certificates.log, certificates.file + " is not a file of client certificates");
        return;
    }
    if (parsed.skipped_lines > 0) {
        LogError(*certificates.log, certificates.file + ": " +
                                        std::to_string(parsed.skipped_lines) +
                                        " lines that name no certificate were left out");
    }
    certificates.remembered = parsed.choices;
}

Result<void> RememberClientCertificate(ClientCertificates& certificates,
                                       ClientCertificateChoice choice) {
    auto remembered = certificates.remembered;
    RememberChoice(remembered, std::move(choice));
    if (auto written =
            WritePrivateFile(certificates.file, SerializeClientCertificateChoices(remembered),
                             "the client certificate's paths");
        !written) {
        return written;
    }
    certificates.remembered = std::move(remembered);
    return {};
}

GTlsCertificate* ClientCertificateFor(const ClientCertificates& certificates,
                                      const WebOrigin& server) {
    const auto entry = std::ranges::find_if(
        certificates.in_use, [&](const auto& used) { return SameServer(used.server, server); });
    return entry == certificates.in_use.end() ? nullptr : entry->certificate.Get();
}

void UseClientCertificate(ClientCertificates& certificates, const WebOrigin& server,
                          GTlsCertificate* certificate) {
    const auto entry = std::ranges::find_if(
        certificates.in_use, [&](const auto& used) { return SameServer(used.server, server); });
    if (entry == certificates.in_use.end()) {
        certificates.in_use.push_back({.server = server, .certificate = RefObject(certificate)});
        return;
    }
    entry->certificate = RefObject(certificate);
}

LoadedCertificate LoadClientCertificate(const ClientCertificateChoice& choice,
                                        const std::string& passphrase) {
    if (IsTokenUri(choice.certificate_path)) return LoadTokenCertificate(choice);
    auto first = ReadFile(choice.certificate_path);
    if (!first) return std::unexpected(first.error());
    const auto kind =
        KindOfCertificateFile(choice.certificate_path, std::string_view{*first}.substr(0, 4096));
    switch (kind) {
        case CertificateFileKind::Pkcs12:
            return LoadPkcs12(choice.certificate_path, std::move(*first), passphrase);
        case CertificateFileKind::Pem:
            return LoadPem(choice, std::move(*first), passphrase);
        case CertificateFileKind::Unknown:
            break;
    }
    WipeText(*first);
    return std::unexpected(CertificateLoadError{
        .kind = CertificateLoadFailure::Unusable,
        .message = choice.certificate_path + " is neither a PKCS#12 bundle (.p12, .pfx) nor PEM"});
}

}  // namespace zelnory::linux_host
