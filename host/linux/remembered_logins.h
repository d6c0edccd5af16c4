// The sites' remembered logins in the desktop's keyring: a Secret Service on the session bus
// (GNOME Keyring, KDE Wallet, KeePassXC), locked with the user's session. One item per
// protection space, under a schema of ours keyed by scheme, host, port and realm, with the
// user name beside them; the password is the item's secret and never leaves it but to be sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/core/relay/login_book.h"
#include "host/core/run/logs.h"

namespace zelnory::linux_host {

// The schema's name, as `secret-tool` and Seahorse show it.
inline constexpr const char* kLoginSchemaName = "org.zelnory.Login";

// What the keyring holds for the space (the newest item if several), none, or why no keyring
// answered. Each call logs a failure of a keyring that answers (not its absence) to `log`.
void LookUpRememberedLogin(const LoginSpace& space, std::function<void(KeyringFound)> found,
                           ShellLog* log);

// Keeps the login for the space, in the default collection, replacing what the space had there.
void RememberLogin(const LoginSpace& space, std::string_view user, std::string_view password,
                   ShellLog* log);

// Forgets what the keyring holds for the space.
void ForgetRememberedLogin(const LoginSpace& space, ShellLog* log);

}  // namespace zelnory::linux_host
