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
};

// A user name and password for a site that asks for HTTP authentication; nullopt on cancel.
void AskCredentials(GtkWindow* parent, const std::string& site, const std::string& realm,
                    const std::string& previous_user,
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

}  // namespace zelnory::linux_host
