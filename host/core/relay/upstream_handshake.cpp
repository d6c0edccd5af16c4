#include "host/core/relay/upstream_handshake.h"

#include <algorithm>

#include "host/core/relay/websocket_extensions.h"
#include "host/core/relay/websocket_relay.h"
#include "host/core/text/ascii.h"
#include "host/core/text/http_headers.h"

namespace zelnory {
namespace {

// The lower-case names of an extension list the relay has read.
std::vector<std::string> ExtensionNames(std::span<const WebSocketExtension> extensions) {
    std::vector<std::string> names;
    for (const auto& extension : extensions)
        names.push_back(AsciiLower(extension.name));
    return names;
}

}  // namespace

std::optional<std::string> UpstreamHandshakeHead(const UpstreamHandshake& handshake) {
    std::string protocols;
    for (const auto& protocol : handshake.protocols) {
        if (!protocols.empty()) protocols += ", ";
        protocols += protocol;
    }
    const std::pair<std::string_view, std::string_view> headers[] = {
        {"Host", handshake.host},
        {"Upgrade", "websocket"},
        {"Connection", "Upgrade"},
        {"Sec-WebSocket-Key", handshake.key},
        {"Sec-WebSocket-Version", "13"},
        {"Origin", handshake.origin},
        {"Sec-WebSocket-Protocol", protocols},
        {"Sec-WebSocket-Extensions", handshake.extensions},
        {"Authorization", handshake.authorization},
        {"Cookie", handshake.cookie},
        {"User-Agent", handshake.user_agent},
    };
    // the target is the page's, checked when its request was read; checked again here, as
    // everything this head carries
    if (handshake.target.empty() ||
        !std::ranges::all_of(handshake.target, [](char c) { return c > ' ' && c < 0x7f; })) {
        return std::nullopt;
    }
    std::string head = "GET " + handshake.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) {
        if (value.empty()) continue;
        if (!IsHttpFieldValue(value)) return std::nullopt;
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    return head + "\r\n";
}

std::expected<UpstreamAnswer, std::string> ParseUpstreamAnswer(
    std::string_view head, std::string_view expected_accept,
    std::span<const std::string> offered_protocols, std::string_view offered_extensions) {
    const auto fail = [](std::string why) { return std::unexpected(std::move(why)); };
    if (!head.ends_with("\r\n\r\n")) return fail("an incomplete answer");
    head.remove_suffix(2);
    const auto status_line = head.substr(0, head.find("\r\n"));
    head.remove_prefix(status_line.size() + 2);
    if (!IsHttpFieldValue(status_line)) return fail("a malformed status line");
    // "HTTP/1.1 101 Switching Protocols"
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ' ||
        (status_line.size() > 12 && status_line[12] != ' ')) {
        return fail("a malformed status line");
    }
    const auto digits = status_line.substr(9, 3);
    if (!std::ranges::all_of(digits, IsAsciiDigit) || digits[0] == '0') {
        return fail("a malformed status line");
    }
    UpstreamAnswer answer;
    answer.status = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
    std::vector<std::string_view> upgrade, connection, accept, protocol, extensions, challenges;
    while (!head.empty()) {
        const auto line = head.substr(0, head.find("\r\n"));
        head.remove_prefix(line.size() + 2);
        // A line end, a NUL or another control character inside a value, or a name that is
        // no token, would read differently to the next reader of whatever is passed on.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !IsHttpToken(line.substr(0, colon)) ||
            !IsHttpFieldValue(line.substr(colon + 1))) {
            return fail("a malformed header");
        }
        const auto name = AsciiLower(line.substr(0, colon));
        const auto value = TrimOptionalWhitespace(line.substr(colon + 1));
        if (name == "upgrade") upgrade.push_back(value);
        if (name == "connection") connection.push_back(value);
        if (name == "sec-websocket-accept") accept.push_back(value);
        if (name == "sec-websocket-protocol") protocol.push_back(value);
        if (name == "sec-websocket-extensions") extensions.push_back(value);
        if (name == "www-authenticate") challenges.push_back(value);
    }
    for (const auto value : challenges) {
        if (!answer.challenge.empty()) answer.challenge += ", ";
        answer.challenge += value;
    }
    if (answer.status != 101) return answer;

    const auto lists = [](const std::vector<std::string_view>& values, std::string_view token) {
        return std::ranges::any_of(values, [&](std::string_view value) {
            return std::ranges::any_of(SplitProtocols(value), [&](const std::string& entry) {
                return EqualsIgnoringAsciiCase(entry, token);
            });
        });
    };
    if (!lists(upgrade, "websocket") || !lists(connection, "upgrade")) {
        return fail("an upgrade to something else");
    }
    if (accept.size() != 1 || accept[0] != expected_accept) return fail("a wrong accept value");
    if (protocol.size() > 1) return fail("more than one protocol");
    if (protocol.size() == 1) {
        if (std::ranges::find(offered_protocols, protocol[0]) == offered_protocols.end()) {
            return fail("a protocol the page did not offer");
        }
        answer.protocol = std::string{protocol[0]};
    }
    // What the page offered, read as leniently as before: the engine wrote it.
    const auto offered_list = ParseWebSocketExtensions(offered_extensions);
    const auto offered = offered_list ? ExtensionNames(*offered_list) : std::vector<std::string>{};
    std::vector<WebSocketExtension> agreed;
    for (const auto value : extensions) {
        auto list = ParseWebSocketExtensions(value);
        if (!list) return fail("a malformed extension list");
        for (auto& extension : *list) {
            if (std::ranges::find(offered, AsciiLower(extension.name)) == offered.end()) {
                return fail("an extension the page did not offer");
            }
            agreed.push_back(std::move(extension));
        }
    }
    answer.extensions = SerializeWebSocketExtensions(agreed);
    return answer;
}

std::string HostHeader(std::string_view origin) {
    const auto scheme_end = origin.find("://");
    return std::string{scheme_end == std::string_view::npos ? origin
                                                            : origin.substr(scheme_end + 3)};
}

bool AgreesPerMessageDeflate(std::string_view extensions) {
    const auto list = ParseWebSocketExtensions(extensions);
    if (!list) return false;
    const auto names = ExtensionNames(*list);
    return std::ranges::find(names, "permessage-deflate") != names.end();
}

}  // namespace zelnory
