#include "host/core/url.h"

namespace zelnory {
namespace {

int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string{text} + "\"";
}

Result<void> CheckEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || !IsAsciiHexDigit(text[i + 1]) ||
            !IsAsciiHexDigit(text[i + 2])) {
            return Fail("invalid percent escape " + Quoted(text.substr(i, 3)));
        }
        i += 2;
    }
    return {};
}

// Host names: unreserved and sub-delimiter characters, escapes and non-ASCII bytes; an
// IPv6 literal in brackets may hold colons too.
bool IsHostChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || IsAsciiAlpha(c) || IsAsciiDigit(c)) return true;
    constexpr std::string_view allowed = "-._~!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

Result<void> ParseAuthority(std::string_view authority, Url& url) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        url.userinfo = std::string{authority.substr(0, at)};
        // A browser ends the authority at a backslash, so "a\@host" would be a different
        // host there than here: only characters that mean the same to both are taken.
        for (char c : url.userinfo) {
            if (!IsHostChar(c) && c != ':' && c != '@') {
                return Fail("invalid character " + Quoted(std::string_view{&c, 1}) +
                            " in userinfo");
            }
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port_part;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return Fail("missing ']' in host");
        host = authority.substr(0, close + 1);
        port_part = authority.substr(close + 1);
        if (!port_part.empty() && !port_part.starts_with(':')) {
            return Fail("invalid port " + Quoted(port_part) + " after host");
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!IsAsciiHexDigit(c) && c != ':' && c != '.' && c != '%') {
                return Fail("invalid character " + Quoted(std::string_view{&c, 1}) +
                            " in host name");
            }
        }
    } else {
        if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port_part = authority.substr(colon);
        }
        for (char c : host) {
            if (!IsHostChar(c)) {
                return Fail("invalid character " + Quoted(std::string_view{&c, 1}) +
                            " in host name");
            }
        }
    }
    if (auto escapes = CheckEscapes(host); !escapes) return escapes;
    if (!port_part.empty()) {
        for (char c : port_part.substr(1)) {
            if (!IsAsciiDigit(c)) return Fail("invalid port " + Quoted(port_part) + " after host");
        }
        url.has_port = true;
        url.port = std::string{port_part.substr(1)};
    }
    url.host = std::string{host};
    return {};
}

}  // namespace

Result<std::string> PercentDecode(std::string_view text) {
    if (auto escapes = CheckEscapes(text); !escapes) return std::unexpected(escapes.error());
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            decoded.push_back(
                static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

Result<Url> ParseUrl(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return Fail("invalid control character in URL");
    }
    Url url;
    std::string_view rest = text;

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.has_fragment = true;
        url.fragment = std::string{rest.substr(hash + 1)};
        if (auto escapes = CheckEscapes(url.fragment); !escapes) {
            return std::unexpected(escapes.error());
        }
        rest = rest.substr(0, hash);
    }

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by ":"
    std::size_t i = 0;
    while (i < rest.size() &&
           (IsAsciiAlpha(rest[i]) || (i > 0 && (IsAsciiDigit(rest[i]) || rest[i] == '+' ||
                                                rest[i] == '-' || rest[i] == '.')))) {
        ++i;
    }
    if (i < rest.size() && rest[i] == ':') {
        if (i == 0) return Fail("missing protocol scheme");
        url.scheme = std::string{rest.substr(0, i)};
        rest.remove_prefix(i + 1);
    } else if (!rest.empty() && rest[0] == ':') {
        return Fail("missing protocol scheme");
    }

    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.has_query = true;
        url.query = std::string{rest.substr(question + 1)};
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const auto authority = rest.substr(0, slash);
        url.has_authority = true;
        if (auto parsed = ParseAuthority(authority, url); !parsed) {
            return std::unexpected(parsed.error());
        }
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (auto escapes = CheckEscapes(rest); !escapes) return std::unexpected(escapes.error());
    url.path = std::string{rest};
    return url;
}

}  // namespace zelnory
