#include "host/core/relay/held_logins.h"

#include <algorithm>

#include "host/core/text/ascii.h"

namespace zelnory {
namespace {

void Wipe(HeldLogin& login) {
    WipeText(login.user);
    WipeText(login.password);
}

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
}

}  // namespace

HeldLogin& GiveLogin(HeldLogins& logins, const WebOrigin& origin, std::string realm,
                     std::string user, std::string password) {
    DropLogin(logins, origin, realm);
    return logins.entries.emplace_back(HeldLogin{.origin = origin,
                                                 .realm = std::move(realm),
                                                 .user = std::move(user),
                                                 .password = std::move(password)});
}

bool AcceptLogins(HeldLogins& logins, const WebOrigin& origin) {
    bool accepted = false;
    for (auto& login : logins.entries) {
        if (login.accepted || !SameOrigin(login.origin, origin)) continue;
        login.accepted = true;
        login.accepted_order = ++logins.acceptances;
        accepted = true;
    }
    return accepted;
}

bool DropLogin(HeldLogins& logins, const WebOrigin& origin, std::string_view realm) {
    HeldLogin* held = HeldLoginOf(logins, origin, realm);
    if (!held) return false;
    Wipe(*held);
    logins.entries.erase(logins.entries.begin() + (held - logins.entries.data()));
    return true;
}

HeldLogin* HeldLoginOf(HeldLogins& logins, const WebOrigin& origin, std::string_view realm) {
    const auto held = std::ranges::find_if(logins.entries, [&](const HeldLogin& login) {
        return login.realm == realm && SameOrigin(login.origin, origin);
    });
    return held == logins.entries.end() ? nullptr : &*held;
}

bool HasAcceptedLogin(const HeldLogins& logins, const WebOrigin& origin) {
    return std::ranges::any_of(logins.entries, [&](const HeldLogin& login) {
        return login.accepted && SameOrigin(login.origin, origin);
    });
}

const HeldLogin* LoginFor(const HeldLogins& logins, const WebOrigin& origin,
                          std::optional<std::string_view> realm) {
    const HeldLogin* chosen = nullptr;
    for (const auto& login : logins.entries) {
        if (!login.accepted || !SameOrigin(login.origin, origin)) continue;
        if (realm) {
            if (login.realm == *realm) return &login;
        } else if (!chosen || login.accepted_order > chosen->accepted_order) {
            chosen = &login;
        }
    }
    return chosen;
}

// challenge = scheme [ 1*SP ( token68 / #auth-param ) ], challenges separated by commas; an
// auth-param is token BWS "=" BWS ( token / quoted-string ).
std::optional<std::string> BasicChallengeRealm(std::string_view header) {
    std::size_t at = 0;
    const auto skip = [&](std::string_view what) {
        while (at < header.size() && what.find(header[at]) != std::string_view::npos)
            ++at;
    };
    const auto token = [&] {
        const auto start = at;
        while (at < header.size() && IsTokenChar(header[at]))
            ++at;
        return header.substr(start, at - start);
    };
    bool in_basic = false;
    std::optional<std::string> realm;
    while (true) {
        skip(" \t,");
        const auto name = token();
        if (name.empty()) break;
        skip(" \t");
        const bool is_param = at < header.size() && header[at] == '=' &&
                              (at + 1 >= header.size() || header[at + 1] != '=');
        if (!is_param) {
            // a scheme, maybe followed by a token68 (its "=" padding included)
            if (in_basic) break;  // the Basic challenge ended without a realm
            in_basic = EqualsIgnoringAsciiCase(name, "Basic");
            if (in_basic) realm = std::string{};
            if (at < header.size() && header[at] == '=') skip("=");
            continue;
        }
        ++at;
        skip(" \t");
        std::string value;
        if (at < header.size() && header[at] == '"') {
            for (++at; at < header.size() && header[at] != '"'; ++at) {
                if (header[at] == '\\' && at + 1 < header.size()) ++at;
                value += header[at];
            }
            if (at >= header.size()) return in_basic ? realm : std::nullopt;  // unterminated
            ++at;
        } else {
            value = std::string{token()};
        }
        if (in_basic && EqualsIgnoringAsciiCase(name, "realm")) return value;
    }
    return realm;
}

}  // namespace zelnory
