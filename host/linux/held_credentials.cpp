#include "host/linux/held_credentials.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>

namespace zelnory::linux_host {

std::optional<WebOrigin> BasicLoginOrigin(WebKitAuthenticationRequest* request) {
    if (webkit_authentication_request_is_for_proxy(request)) return std::nullopt;
    if (webkit_authentication_request_get_scheme(request) !=
        WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC) {
        return std::nullopt;
    }
    WebKitSecurityOrigin* asking = webkit_authentication_request_get_security_origin(request);
    if (!asking) return std::nullopt;
    const char* scheme = webkit_security_origin_get_protocol(asking);
    const char* host = webkit_security_origin_get_host(asking);
    WebOrigin origin{scheme ? scheme : "", host ? host : "",
                     webkit_security_origin_get_port(asking)};
    webkit_security_origin_unref(asking);
    if (!IsRelayableOrigin(origin)) return std::nullopt;
    return origin;
}

Result<Held> HoldCredential(HeldCredentials& held, const WebOrigin& origin, std::string user,
                            std::string password) {
    const auto site = SerializeOrigin(origin);
    for (auto& entry : held.entries) {
        if (SerializeOrigin(entry.origin) != site) continue;
        entry.user = std::move(user);
        entry.password = std::move(password);
        return Held{.credential = &entry, .first = false};
    }
    std::array<unsigned char, 32> secret{};
    if (const int code = gnutls_rnd(GNUTLS_RND_KEY, secret.data(), secret.size()); code < 0) {
        return Fail(std::string{"cannot make a relay token: "} + gnutls_strerror(code));
    }
    held.entries.push_back(HeldCredential{.origin = origin,
                                          .user = std::move(user),
                                          .password = std::move(password),
                                          .token = TokenText(secret)});
    gnutls_memset(secret.data(), 0, secret.size());
    return Held{.credential = &held.entries.back(), .first = true};
}

std::vector<RelayRoute> RelayRoutes(const HeldCredentials& held) {
    std::vector<RelayRoute> routes;
    routes.reserve(held.entries.size());
    for (const auto& entry : held.entries)
        routes.push_back({entry.token, entry.origin});
    return routes;
}

}  // namespace zelnory::linux_host
