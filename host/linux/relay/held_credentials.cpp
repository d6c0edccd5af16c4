#include "host/linux/relay/held_credentials.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>

namespace zelnory::linux_host {

std::optional<LoginSpace> BasicLoginSpace(WebKitAuthenticationRequest* request,
                                          const std::optional<WebOrigin>& unnamed_site) {
    if (webkit_authentication_request_is_for_proxy(request)) return std::nullopt;
    if (webkit_authentication_request_get_scheme(request) !=
        WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC) {
        return std::nullopt;
    }
    g_autoptr(WebKitSecurityOrigin) asking =
        webkit_authentication_request_get_security_origin(request);
    if (!asking) return std::nullopt;
    const char* scheme = webkit_security_origin_get_protocol(asking);
    const char* host = webkit_security_origin_get_host(asking);
    WebOrigin origin{scheme ? scheme : "", host ? host : "",
                     webkit_security_origin_get_port(asking)};
    // Only an empty host is replaced, and only by a site of the same scheme: an http request never
    // becomes an https one.
    if (origin.host.empty() && unnamed_site && unnamed_site->scheme == origin.scheme) {
        origin = *unnamed_site;
    }
    if (!IsRelayableOrigin(origin)) return std::nullopt;
    const char* realm = webkit_authentication_request_get_realm(request);
    return LoginSpace{std::move(origin), realm ? realm : ""};
}

std::expected<std::string, std::string> NewRelayToken() {
    std::array<unsigned char, 32> secret{};
    if (const int code = gnutls_rnd(GNUTLS_RND_KEY, secret.data(), secret.size()); code < 0) {
        return std::unexpected(std::string{"cannot make a relay token: "} + gnutls_strerror(code));
    }
    auto token = TokenText(secret);
    gnutls_memset(secret.data(), 0, secret.size());
    return token;
}

}  // namespace zelnory::linux_host
