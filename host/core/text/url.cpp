#include "host/core/text/url.h"

#include <array>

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
    for (auto i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
        if (i + 2 >= text.size() || !IsAsciiHexDigit(text[i + 1]) ||
            !IsAsciiHexDigit(text[i + 2])) {
            return Fail("invalid percent escape " + Quoted(text.substr(i, 3)));
        }
    }
    return {};
}

// Which of the characters the parse looks for occur in an address at all. The page-origin
// handler reads every request's address: one pass in blocks without an early end, which the
// compiler compares many bytes at a time, spares it the searches for the absent ones.
struct Present {
    bool control = false;
    bool hash = false;
    bool question = false;
    bool percent = false;
    bool at = false;
};

Present Look(std::string_view text) {
    // a bit for each kind, so that the bytes of a block fold into one
    constexpr unsigned char kControl = 1, kHash = 2, kQuestion = 4, kPercent = 8, kAt = 16;
    const auto kind = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return static_cast<unsigned char>((u < 0x20 || u == 0x7f ? kControl : 0) |
                                          (c == '#' ? kHash : 0) | (c == '?' ? kQuestion : 0) |
                                          (c == '%' ? kPercent : 0) | (c == '@' ? kAt : 0));
    };
    constexpr std::size_t kBlock = 16;
    unsigned char seen = 0;
    std::size_t i = 0;
    for (; i + kBlock <= text.size(); i += kBlock) {
        unsigned char block = 0;
        for (std::size_t j = 0; j < kBlock; ++j)
            block |= kind(text[i + j]);
        seen |= block;
    }
    for (; i < text.size(); ++i)
        seen |= kind(text[i]);
    return {.control = (seen & kControl) != 0,
            .hash = (seen & kHash) != 0,
            .question = (seen & kQuestion) != 0,
            .percent = (seen & kPercent) != 0,
            .at = (seen & kAt) != 0};
}

// Host names: unreserved and sub-delimiter characters, escapes and non-ASCII bytes; an
// IPv6 literal in brackets may hold colons too.
constexpr auto kHostChars = [] {
    std::array<bool, 256> table{};
    for (int u = 0; u < 256; ++u) {
        const auto c = static_cast<char>(u);
        table[u] = u >= 0x80 || IsAsciiAlpha(c) || IsAsciiDigit(c) ||
                   std::string_view{"-._~!$&'()*+,;=%"}.find(c) != std::string_view::npos;
    }
    return table;
}();

bool IsHostChar(char c) {
    return kHostChars[static_cast<unsigned char>(c)];
}

struct Authority {
    std::string_view userinfo;
    std::string_view host;
    std::string_view port;
    bool has_port = false;
};

Result<void> ParseAuthority(std::string_view authority, const Present& present, Authority& parts) {
    if (const auto at = present.at ? authority.rfind('@') : std::string_view::npos;
        at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        // A browser ends the authority at a backslash, so "a\@host" would be a different
        // host there than here: only characters that mean the same to both are taken.
        for (char c : parts.userinfo) {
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
    if (present.percent) {
        if (auto escapes = CheckEscapes(host); !escapes) return escapes;
    }
    if (!port_part.empty()) {
        for (char c : port_part.substr(1)) {
            if (!IsAsciiDigit(c)) return Fail("invalid port " + Quoted(port_part) + " after host");
        }
        parts.has_port = true;
        parts.port = port_part.substr(1);
    }
    parts.host = host;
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

Result<UrlView> ParseUrlView(std::string_view text) {
    const auto present = Look(text);
    if (present.control) return Fail("invalid control character in URL");
    std::string_view rest = text;

    std::string_view fragment;
    const auto hash = present.hash ? rest.find('#') : std::string_view::npos;
    const bool has_fragment = hash != std::string_view::npos;
    if (has_fragment) {
        fragment = rest.substr(hash + 1);
        if (auto escapes = CheckEscapes(fragment); !escapes) {
            return std::unexpected(escapes.error());
        }
        rest = rest.substr(0, hash);
    }

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by ":"
    std::string_view scheme;
    std::size_t i = 0;
    while (i < rest.size() &&
           (IsAsciiAlpha(rest[i]) || (i > 0 && (IsAsciiDigit(rest[i]) || rest[i] == '+' ||
                                                rest[i] == '-' || rest[i] == '.')))) {
        ++i;
    }
    if (i < rest.size() && rest[i] == ':') {
        if (i == 0) return Fail("missing protocol scheme");
        scheme = rest.substr(0, i);
        rest.remove_prefix(i + 1);
    } else if (!rest.empty() && rest[0] == ':') {
        return Fail("missing protocol scheme");
    }

    std::string_view query;
    const auto question = present.question ? rest.find('?') : std::string_view::npos;
    const bool has_query = question != std::string_view::npos;
    if (has_query) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    Authority authority;
    const bool has_authority = rest.starts_with("//");
    if (has_authority) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (auto parsed = ParseAuthority(rest.substr(0, slash), present, authority); !parsed) {
            return std::unexpected(parsed.error());
        }
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (present.percent) {
        if (auto escapes = CheckEscapes(rest); !escapes) return std::unexpected(escapes.error());
    }
    // Made where it is returned, from the parts: a copy of a finished record, or clearing
    // one first, would cost the page-origin handler about as much as the parse itself.
    return Result<UrlView>{
        std::in_place, scheme,      authority.userinfo, authority.host, authority.port,
        rest,          query,       fragment,           has_authority,  authority.has_port,
        has_query,     has_fragment};
}

Result<Url> ParseUrl(std::string_view text) {
    auto view = ParseUrlView(text);
    if (!view) return std::unexpected(std::move(view.error()));
    return Url{.scheme = std::string{view->scheme},
               .has_authority = view->has_authority,
               .userinfo = std::string{view->userinfo},
               .host = std::string{view->host},
               .has_port = view->has_port,
               .port = std::string{view->port},
               .path = std::string{view->path},
               .has_query = view->has_query,
               .query = std::string{view->query},
               .has_fragment = view->has_fragment,
               .fragment = std::string{view->fragment}};
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved =
            IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0f];
        }
    }
    return out;
}

}  // namespace zelnory
