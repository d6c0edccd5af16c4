// The logins the user typed for sites, held for this run for the WebSocket relay: one per
// protection space (a site and a realm of it). A login is only given when the user answers;
// it goes on the relay's handshakes once the site answered a page with success after it, and
// it is dropped when the site asks for that space again or refuses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/relay/websocket_relay.h"
#include "host/core/text/secret_text.h"

namespace zelnory {

struct HeldLogin {
    WebOrigin origin;
    std::string realm;
    std::string user;
    std::string password;
    bool accepted = false;
    std::uint64_t accepted_order = 0;  // larger for a later acceptance
    bool remembered = false;           // the keyring's, not typed (or written there since)
    bool remember = false;             // typed with "Remember this login": kept once accepted
};

struct HeldLogins {
    std::vector<HeldLogin> entries;
    std::uint64_t acceptances = 0;
};

// The user's answer for the space: replaces what was held for it, not accepted yet.
HeldLogin& GiveLogin(HeldLogins& logins, const WebOrigin& origin, std::string realm,
                     std::string user, std::string password);

// The site answered a page with success: the logins given for it worked. True when one of the
// site's logins became accepted now.
bool AcceptLogins(HeldLogins& logins, const WebOrigin& origin);

// The space's login is let go of, its texts wiped. True when one was held.
bool DropLogin(HeldLogins& logins, const WebOrigin& origin, std::string_view realm);

bool HasAcceptedLogin(const HeldLogins& logins, const WebOrigin& origin);

// The login held for the space, accepted or not; nullptr if none.
HeldLogin* HeldLoginOf(HeldLogins& logins, const WebOrigin& origin, std::string_view realm);

// The accepted login for a handshake to the site: the one of `realm` when the site named one
// (nullptr if none is held for it), else the one accepted last.
const HeldLogin* LoginFor(const HeldLogins& logins, const WebOrigin& origin,
                          std::optional<std::string_view> realm);

// The realm of the Basic challenge in a WWW-Authenticate value ("" for one without a realm);
// nullopt when it offers no Basic challenge.
std::optional<std::string> BasicChallengeRealm(std::string_view header);

}  // namespace zelnory
