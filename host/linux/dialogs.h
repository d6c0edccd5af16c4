// The host's own dialogs: the permission question, the credential prompt, the question about a
// certificate the system does not trust.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelnory::linux_host {

// Asks "Allow" or "Deny"; closing the dialog denies.
void AskPermission(GtkWindow* parent, const std::string& question,
                   std::function<void(bool allowed)> answered);

struct Credentials {
    std::string user;
    std::string password;
    bool remember = false;  // "Remember this login" ticked
};

// The login question's own parts: the user name filled in, "Remember this login" (offered
// where a keyring answers, ticked at first or not), and whether the remembered password was
// just refused.
struct CredentialsQuestion {
    std::string site;
    std::string realm;
    std::string user;
    bool offer_remember = false;
    bool remember_ticked = false;
    bool remembered_refused = false;
};

// A user name and password for a site that asks for HTTP authentication; nullopt on cancel.
void AskCredentials(GtkWindow* parent, const CredentialsQuestion& question,
                    std::function<void(std::optional<Credentials>)> answered);

// A certificate the system does not trust: what is wrong and the certificate's facts, asked
// "Cancel" (the default; closing the dialog cancels) or "Trust this certificate for this server".
struct CertificateQuestion {
    std::string heading;
    std::vector<std::string> problems;
    std::vector<std::pair<std::string, std::string>> facts;  // name, value
};

void AskCertificateTrust(GtkWindow* parent, const CertificateQuestion& question,
                         std::function<void(bool trusted)> answered);

// A client certificate for a server that asks for one: the files chosen for it before (the
// latest first, the first selected) or a file chosen now; "Remember for this server" asked.
// Cancel is the default; closing the dialog cancels. `problem`, when not empty, says why the
// last choice could not be used.
struct CertificateFiles {
    std::string certificate_path;
    std::string key_path;  // empty: the certificate's file holds the key, or it is a bundle
};

struct CertificateAnswer {
    CertificateFiles files;
    bool remember = false;
};

void AskClientCertificate(GtkWindow* parent, const std::string& site,
                          const std::vector<CertificateFiles>& offered, const std::string& problem,
                          std::function<void(std::optional<CertificateAnswer>)> answered);

// The private key of a PEM certificate whose file holds none; nullopt on cancel.
void ChooseKeyFile(GtkWindow* parent, const std::string& certificate_path,
                   std::function<void(std::optional<std::string>)> answered);

// A secret for `what`: the passphrase of a certificate file or the PIN of a token.
struct SecretQuestion {
    std::string title;    // "Passphrase Required"
    std::string heading;  // what asks, and why again if it does
    std::string label;    // "Passphrase"
    std::string accept;   // "_Unlock"
};

void AskSecret(GtkWindow* parent, const SecretQuestion& question,
               std::function<void(std::optional<std::string>)> answered);

}  // namespace zelnory::linux_host
