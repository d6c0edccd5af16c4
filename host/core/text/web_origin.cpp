#include "host/core/text/web_origin.h"

#include "host/core/text/ascii.h"
#include "host/core/text/decimal.h"
#include "host/core/text/url.h"

namespace zelnory {
namespace {

bool IsIpv6(std::string_view host) {
    return host.find(':') != std::string_view::npos;
}

}  // namespace

int DefaultPort(std::string_view scheme) {
    const auto lower = AsciiLower(scheme);
    if (lower == "http" || lower == "ws") return 80;
    if (lower == "https" || lower == "wss") return 443;
    return 0;
}

int EffectivePort(const WebOrigin& origin) {
    return origin.port > 0 ? origin.port : DefaultPort(origin.scheme);
}

std::optional<WebOrigin> OriginOf(std::string_view address) {
    const auto url = ParseUrlView(address);
    if (!url || url->scheme.empty() || !url->has_authority || url->host.empty())
        return std::nullopt;
    std::string_view host = url->host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) return std::nullopt;
    int port = 0;
    if (url->has_port && !url->port.empty()) {
        const auto number = ParseSignedDecimal(url->port);
        if (!number || *number < 0 || *number > 65535) return std::nullopt;
        port = static_cast<int>(*number);
    }
    return WebOrigin{AsciiLower(url->scheme), AsciiLower(host), port};
}

std::string HostInAddress(std::string_view host) {
    auto lower = AsciiLower(host);
    if (IsIpv6(lower) && !lower.starts_with('[')) return "[" + lower + "]";
    return lower;
}

std::string SerializeOrigin(const WebOrigin& origin) {
    const auto scheme = AsciiLower(origin.scheme);
    std::string text = scheme + "://" + HostInAddress(origin.host);
    if (origin.port > 0 && origin.port != DefaultPort(scheme)) {
        text += ":" + std::to_string(origin.port);
    }
    return text;
}

std::string ServerText(const WebOrigin& origin) {
    return HostInAddress(origin.host) + ":" + std::to_string(EffectivePort(origin));
}

std::string UserScriptPattern(const WebOrigin& origin) {
    return AsciiLower(origin.scheme) + "://" + HostInAddress(origin.host) + "/*";
}

bool SameOrigin(const WebOrigin& a, const WebOrigin& b) {
    return SerializeOrigin(a) == SerializeOrigin(b);
}

bool SameServer(const WebOrigin& a, const WebOrigin& b) {
    return EffectivePort(a) == EffectivePort(b) && EqualsIgnoringAsciiCase(a.host, b.host);
}

bool IsRelayableOrigin(const WebOrigin& origin) {
    const auto scheme = AsciiLower(origin.scheme);
    return (scheme == "http" || scheme == "https") && !origin.host.empty() && origin.port >= 0 &&
           origin.port <= 65535;
}

}  // namespace zelnory
