// The host's own dialogs: the permission question, the credential prompt, the fatal error.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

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

}  // namespace zelnory::linux_host
