// Sec-WebSocket-Extensions (RFC 6455, section 9.1): a list of extensions, each a name with
// parameters, read strictly and written again in one plain form, so that what the relay tells
// one end is exactly what it understood of the other.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelnory {

struct WebSocketExtension {
    std::string name;  // as written: extension names are compared without regard to case
    // each parameter's name and, if it has one, its value (a quoted value unquoted)
    std::vector<std::pair<std::string, std::optional<std::string>>> parameters;
};

// The list, or nullopt when any of it is not the header's grammar: every name and value a
// token (a quoted value once unquoted too), parameters after ";", extensions after ",", blanks
// around either. Empty elements of the list are left out, as HTTP lists allow.
std::optional<std::vector<WebSocketExtension>> ParseWebSocketExtensions(std::string_view value);

// "name; parameter=value; flag, other": the form the list is passed on in.
std::string SerializeWebSocketExtensions(std::span<const WebSocketExtension> extensions);

}  // namespace zelnory
