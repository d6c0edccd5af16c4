#include "host/core/relay/websocket_relay.h"

#include "host/core/text/ascii.h"
#include "host/core/text/hex.h"
#include "host/core/text/secret_text.h"
#include "host/core/text/url.h"

namespace zelnory {
std::string BasicAuthorization(std::string_view user, std::string_view password) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // sized once: growing would leave copies of the secret in memory let go of
    std::string plain;
    plain.reserve(user.size() + 1 + password.size());
    plain += user;
    plain += ':';
    plain += password;
    std::string text;
    text.reserve(6 + (plain.size() + 2) / 3 * 4);
    text += "Basic ";
    std::size_t at = 0;
    for (; at + 3 <= plain.size(); at += 3) {
        const auto bits = (static_cast<unsigned char>(plain[at]) << 16) |
                          (static_cast<unsigned char>(plain[at + 1]) << 8) |
                          static_cast<unsigned char>(plain[at + 2]);
        text += kAlphabet[(bits >> 18) & 63];
        text += kAlphabet[(bits >> 12) & 63];
        text += kAlphabet[(bits >> 6) & 63];
        text += kAlphabet[bits & 63];
    }
    if (const auto rest = plain.size() - at; rest > 0) {
        auto bits = static_cast<unsigned char>(plain[at]) << 16;
        if (rest == 2) bits |= static_cast<unsigned char>(plain[at + 1]) << 8;
        text += kAlphabet[(bits >> 18) & 63];
        text += kAlphabet[(bits >> 12) & 63];
        text += rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
        text += '=';
    }
    WipeText(plain);
    return text;
}

bool SameSecret(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at, whatever differs first.
    const std::size_t length = a.size() > b.size() ? a.size() : b.size();
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}

std::string TokenText(std::span<const unsigned char> bytes) {
    return HexBytes(bytes);
}

std::string RelayBase(int port, std::string_view token) {
    return "wss://127.0.0.1:" + std::to_string(port) + "/" + std::string{token};
}

RelayDecision DecideRelayHandshake(std::string_view path, std::optional<std::string_view> query,
                                   std::optional<std::string_view> origin_header,
                                   std::span<const RelayRoute> routes) {
    RelayDecision decision;
    const auto end = path.starts_with('/') ? path.find('/', 1) : std::string_view::npos;
    const auto token = end == std::string_view::npos ? std::string_view{} : path.substr(1, end - 1);
    bool well_formed = !token.empty();
    for (const char c : token)
        well_formed = well_formed && IsLowerHexDigit(c);
    if (!well_formed) {
        decision.refusal = "not a relay address";
        return decision;
    }
    // Every route is compared, so the time says nothing of which one (if any) matched.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (SameSecret(token, routes[i].token) && !found) found = i;
    }
    if (!found) {
        decision.refusal = "unknown token";
        return decision;
    }
    const auto& route = routes[*found];
    const auto origin = SerializeOrigin(route.target);
    if (!origin_header) {
        decision.refusal = "no Origin header";
        return decision;
    }
    if (*origin_header != origin) {
        decision.refusal = "Origin \"" + std::string{*origin_header} + "\" is not the site's";
        return decision;
    }
    decision.allowed = true;
    decision.route = *found;
    decision.origin = origin;
    decision.upstream_target = std::string{path.substr(end)};
    if (query) decision.upstream_target += "?" + std::string{*query};
    decision.upstream_address = origin + decision.upstream_target;
    return decision;
}

std::vector<std::string> SplitProtocols(std::string_view header) {
    std::vector<std::string> protocols;
    while (!header.empty()) {
        const auto comma = header.find(',');
        const auto entry = TrimOptionalWhitespace(header.substr(0, comma));
        if (!entry.empty()) protocols.emplace_back(entry);
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return protocols;
}

}  // namespace zelnory
