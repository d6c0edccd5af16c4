// What the logins the user typed need of this host: which protection space a login question
// of the engine is for, and the relay's per-site tokens from the TLS library's generator. The
// logins themselves are held in the core's login book, in memory for this run (and in the
// desktop's keyring where the user asked: remembered_logins); they never reach a page's
// scripts, another site or a file of the program's.
#pragma once

#include <webkit/webkit.h>

#include <expected>
#include <optional>
#include <string>

#include "host/core/relay/login_book.h"

namespace zelnory::linux_host {

// The site and realm that ask, for an HTTP Basic login to the site itself; nullopt for a
// proxy, for another scheme of authentication and for anything but http and https. A site
// the engine leaves unnamed (one at an IPv6 address) is `unnamed_site`, when known.
std::optional<LoginSpace> BasicLoginSpace(WebKitAuthenticationRequest* request,
                                          const std::optional<WebOrigin>& unnamed_site);

// A relay token: 32 fresh random bytes in lower-case hex.
std::expected<std::string, std::string> NewRelayToken();

}  // namespace zelnory::linux_host
