#include "host/core/certificates/token_uris.h"

#include <algorithm>
#include <vector>

#include "host/core/text/ascii.h"
#include "host/core/text/display_text.h"
#include "host/core/text/url.h"

namespace zelnory {
namespace {

constexpr std::string_view kScheme = "pkcs11:";

// The path's attributes, "name=value" each, as written.
std::vector<std::string_view> PathAttributes(std::string_view uri) {
    std::string_view path = uri.substr(kScheme.size());
    path = path.substr(0, path.find('?'));
    std::vector<std::string_view> attributes;
    while (!path.empty()) {
        const auto end = path.find(';');
        if (const auto attribute = path.substr(0, end); !attribute.empty()) {
            attributes.push_back(attribute);
        }
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return attributes;
}

std::string_view NameOf(std::string_view attribute) {
    return attribute.substr(0, attribute.find('='));
}

}  // namespace

bool IsTokenUri(std::string_view text) {
    if (text.size() < kScheme.size() ||
        !EqualsIgnoringAsciiCase(text.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    if (!std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; })) return false;
    const std::string lower = AsciiLower(text);
    return lower.find("pin-value") == std::string::npos &&
           lower.find("pin-source") == std::string::npos;
}

std::optional<std::string> TokenUriAttribute(std::string_view uri, std::string_view name) {
    if (!IsTokenUri(uri)) return std::nullopt;
    for (const auto attribute : PathAttributes(uri)) {
        if (NameOf(attribute) != name || attribute.size() == name.size()) continue;
        auto value = PercentDecode(attribute.substr(name.size() + 1));
        if (!value) return std::nullopt;
        return std::move(*value);
    }
    return std::nullopt;
}

std::string TokenKeyUri(std::string_view certificate_uri) {
    std::string key{kScheme};
    for (const auto attribute : PathAttributes(certificate_uri)) {
        if (NameOf(attribute) == "type") continue;
        key += attribute;
        key += ';';
    }
    return key + "type=private";
}

std::string TokenCertificateName(std::string_view uri) {
    const auto object = TokenUriAttribute(uri, "object");
    const auto token = TokenUriAttribute(uri, "token");
    // the token's own words, shown in a list of the program's
    if (object && token) return DisplayText(*object) + " on " + DisplayText(*token);
    if (token) return "a certificate on " + DisplayText(*token);
    return DisplayText(uri);
}

std::string TokenLabelOfPinRequest(std::string_view description) {
    if (const auto uri = description.find("(pkcs11:"); uri != std::string_view::npos) {
        description = description.substr(0, uri);
    } else if (description.starts_with("pkcs11:")) {
        description = {};
    }
    return std::string{TrimOptionalWhitespace(description)};
}

}  // namespace zelnory
