#include "host/core/relay/relay_request.h"

#include "host/core/relay/websocket_relay.h"
#include "host/core/text/ascii.h"
#include "host/core/text/http_headers.h"

namespace zelnory {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::unexpected<RelayRefusal> Refuse(int status, std::string why) {
    return std::unexpected(RelayRefusal{status, std::move(why)});
}

bool IsVisible(char c) {
    return c > ' ' && c < 0x7f;
}

// Whether the comma-separated header values name `token`, in any case.
bool ListsToken(const std::vector<std::string_view>& values, std::string_view token) {
    for (const auto value : values) {
        for (const auto& entry : SplitProtocols(value)) {
            if (EqualsIgnoringAsciiCase(entry, token)) return true;
        }
    }
    return false;
}

// A Sec-WebSocket-Key: the base64 of 16 bytes, 24 characters with "==" at the end.
bool IsWebSocketKey(std::string_view key) {
    if (key.size() != 24 || !key.ends_with("==")) return false;
    for (const char c : key.substr(0, 22)) {
        if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '/') return false;
    }
    // the last of the 22 characters carries 2 bits of data and 4 of padding, which are zero
    return std::string_view{"AQgw"}.find(key[21]) != std::string_view::npos;
}

}  // namespace

std::optional<std::size_t> RequestHeadLength(std::string_view received) {
    const auto end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    return end + 4;
}

std::expected<RelayRequest, RelayRefusal> ParseRelayRequest(std::string_view head) {
    if (!head.ends_with("\r\n\r\n")) return Refuse(400, "an incomplete request");
    head.remove_suffix(2);  // each line, the last included, ends with its own line end

    const auto request_line = head.substr(0, head.find(kLineEnd));
    head.remove_prefix(request_line.size() + kLineEnd.size());
    const auto first_space = request_line.find(' ');
    const auto last_space = request_line.rfind(' ');
    if (first_space == std::string_view::npos || first_space == last_space) {
        return Refuse(400, "a malformed request line");
    }
    const auto method = request_line.substr(0, first_space);
    const auto target = request_line.substr(first_space + 1, last_space - first_space - 1);
    const auto version = request_line.substr(last_space + 1);
    if (version != "HTTP/1.1") return Refuse(400, "not HTTP/1.1");
    if (method != "GET") {
        // the method is named in the log only where it is one: a word of the request's own
        // would otherwise add a line there
        return Refuse(405, IsHttpToken(method)
                               ? "a " + std::string{method.substr(0, 16)} + " request"
                               : std::string{"a request of no known method"});
    }
    if (!target.starts_with('/')) return Refuse(400, "a request target that is not a path");
    for (const char c : target) {
        if (!IsVisible(c) || c == '#') return Refuse(400, "a malformed request target");
    }

    RelayRequest request;
    std::vector<std::string_view> upgrade, connection, version_header, key, origin, protocols,
        extensions;
    bool body = false;
    while (!head.empty()) {
        const auto line = head.substr(0, head.find(kLineEnd));
        head.remove_prefix(line.size() + kLineEnd.size());
        const auto colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return Refuse(400, "a malformed header");
        const auto name = line.substr(0, colon);
        if (!IsHttpToken(name)) return Refuse(400, "a malformed header");
        const auto value = TrimOptionalWhitespace(line.substr(colon + 1));
        for (const char c : value) {
            if (c != ' ' && c != '\t' && !IsVisible(c) && static_cast<unsigned char>(c) < 0x80) {
                return Refuse(400, "a malformed header");
            }
        }
        const auto lower = AsciiLower(name);
        if (lower == "upgrade") upgrade.push_back(value);
        if (lower == "connection") connection.push_back(value);
        if (lower == "sec-websocket-version") version_header.push_back(value);
        if (lower == "sec-websocket-key") key.push_back(value);
        if (lower == "origin") origin.push_back(value);
        if (lower == "sec-websocket-protocol") protocols.push_back(value);
        if (lower == "sec-websocket-extensions" && !value.empty()) extensions.push_back(value);
        if (lower == "transfer-encoding" || (lower == "content-length" && value != "0"))
            body = true;
    }
    if (body) return Refuse(400, "a request with a body");
    if (!ListsToken(upgrade, "websocket") || !ListsToken(connection, "upgrade")) {
        return Refuse(400, "not a WebSocket handshake");
    }
    if (version_header.size() != 1 || version_header[0] != "13") {
        return Refuse(400, "not WebSocket version 13");
    }
    if (key.size() != 1 || !IsWebSocketKey(key[0])) return Refuse(400, "no valid WebSocket key");
    if (origin.size() > 1) return Refuse(400, "more than one Origin");

    const auto question = target.find('?');
    request.path = std::string{target.substr(0, question)};
    if (question != std::string_view::npos)
        request.query = std::string{target.substr(question + 1)};
    if (!origin.empty()) request.origin = std::string{origin[0]};
    request.key = std::string{key[0]};
    for (const auto value : protocols) {
        for (auto& protocol : SplitProtocols(value))
            request.protocols.push_back(std::move(protocol));
    }
    for (const auto value : extensions) {
        if (!request.extensions.empty()) request.extensions += ", ";
        request.extensions += value;
    }
    return request;
}

std::string RefusalAnswer(int status) {
    std::string_view reason = "Bad Request";
    switch (status) {
        case 403:
            reason = "Forbidden";
            break;
        case 404:
            reason = "Not Found";
            break;
        case 405:
            reason = "Method Not Allowed";
            break;
        case 401:
            reason = "Unauthorized";
            break;
        case 431:
            reason = "Request Header Fields Too Large";
            break;
        case 502:
            reason = "Bad Gateway";
            break;
        case 503:
            reason = "Service Unavailable";
            break;
        case 504:
            reason = "Gateway Timeout";
            break;
        default:
            if (status != 400) reason = "Refused";
            break;
    }
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string{reason} +
           "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

std::optional<std::string> SwitchingProtocolsAnswer(std::string_view accept,
                                                    std::string_view protocol,
                                                    std::string_view extensions) {
    if (accept.empty() || !IsHttpFieldValue(accept) || !IsHttpFieldValue(protocol) ||
        !IsHttpFieldValue(extensions)) {
        return std::nullopt;
    }
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: ";
    answer += accept;
    answer += "\r\n";
    if (!protocol.empty()) {
        answer += "Sec-WebSocket-Protocol: ";
        answer += protocol;
        answer += "\r\n";
    }
    if (!extensions.empty()) {
        answer += "Sec-WebSocket-Extensions: ";
        answer += extensions;
        answer += "\r\n";
    }
    return answer + "\r\n";
}

}  // namespace zelnory
