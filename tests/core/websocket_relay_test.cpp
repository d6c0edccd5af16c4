/*
 * These tests pin down, as tables of inputs and expected results, the helpers a WebSocket relay
 * uses: how an origin is written, which origins may be relayed, how credentials and tokens are
 * encoded and compared, and how a handshake is decided. The pieces meet in DecideRelayHandshake,
 * which takes the token out of the request path, finds the route it belongs to and compares the
 * Origin header with that route's serialised site. Each row is independent, and the trace set at
 * the top of each loop names the row that failed.
 */
#include "host/core/relay/websocket_relay.h"

#include <gtest/gtest.h>

#include <array>

namespace zelnory {
namespace {

// Scheme and host come out in lower case, and port 0 stands for no port given. Whether a port is
// dropped depends on the scheme: 80 vanishes for http but stays for https, and 443 the other way
// round. An IPv6 host is bracketed exactly once, so "::1" and "[::1]" give the same text.
TEST(SerializeOrigin, IsTheFormOfABrowsersOriginHeader) {
    struct Case {
        WebOrigin origin;
        std::string_view expected;
    };
    const Case cases[] = {
        {{"http", "127.0.0.1", 7681}, "http://127.0.0.1:7681"},
        {{"http", "ttyd.example.com", 0}, "http://ttyd.example.com"},
        {{"https", "ttyd.example.com", 0}, "https://ttyd.example.com"},
        // a default port written out is still left out, as browsers do
        {{"http", "example.com", 80}, "http://example.com"},
        {{"https", "example.com", 443}, "https://example.com"},
        {{"http", "example.com", 443}, "http://example.com:443"},
        {{"https", "example.com", 80}, "https://example.com:80"},
        {{"HTTPS", "Ttyd.Example.COM", 8443}, "https://ttyd.example.com:8443"},
        {{"http", "::1", 7681}, "http://[::1]:7681"},
        {{"http", "[::1]", 7681}, "http://[::1]:7681"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(SerializeOrigin(c.origin), c.expected);
    }
}

// Port 0 is accepted as "none given", so the valid range is 0 to 65535; -1 and 65536 sit just
// outside it. The scheme is compared without regard to case, and ws is refused because the origin
// is that of the page, not of its socket.
TEST(IsRelayableOrigin, OnlyHttpAndHttpsSitesWithAHost) {
    struct Case {
        WebOrigin origin;
        bool relayable;
    };
    const Case cases[] = {
        {{"http", "127.0.0.1", 7681}, true},
        {{"https", "ttyd.example.com", 0}, true},
        {{"HTTP", "example.com", 0}, true},
        {{"zelnory", "zelnory.localhost", 0}, false},
        {{"ftp", "example.com", 0}, false},
        {{"ws", "example.com", 0}, false},
        {{"http", "", 0}, false},
        // every port a server can listen on, the highest included
        {{"http", "example.com", 65535}, true},
        {{"https", "example.com", 1}, true},
        {{"http", "example.com", 65536}, false},
        {{"http", "example.com", -1}, false},
    };
    for (const auto& c : cases) {
        // The trace is built for refused rows too, so SerializeOrigin also has to return for an
        // empty host and for ports such as -1 and 65536.
        SCOPED_TRACE(SerializeOrigin(c.origin));
        EXPECT_EQ(IsRelayableOrigin(c.origin), c.relayable);
    }
}

TEST(UserScriptPattern, CoversTheSchemeAndHostOfTheOrigin) {
    EXPECT_EQ(UserScriptPattern({"http", "127.0.0.1", 7681}), "http://127.0.0.1/*");
    EXPECT_EQ(UserScriptPattern({"HTTPS", "Ttyd.Example.com", 0}), "https://ttyd.example.com/*");
    EXPECT_EQ(UserScriptPattern({"http", "::1", 7681}), "http://[::1]/*");
}

TEST(BasicAuthorization, IsTheBase64OfUserColonPassword) {
    struct Case {
        std::string_view user, password, expected;
    };
    // The short rows walk through the base64 padding: ":" is one byte and needs two equals signs,
    // "a:" is two bytes and needs one, "ab:" is three bytes and needs none. The colon is there
    // even when user and password are both empty.
    const Case cases[] = {
        // RFC 7617's own examples, the second one in UTF-8
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"test", "123\xC2\xA3", "Basic dGVzdDoxMjPCow=="},
        // ttyd -c alice:s3cret: what a browser sends for it
        {"alice", "s3cret", "Basic YWxpY2U6czNjcmV0"},
        {"", "", "Basic Og=="},
        {"a", "", "Basic YTo="},
        {"ab", "", "Basic YWI6"},
        // everything after the first colon is the password
        {"u", "p:a:ss", "Basic dTpwOmE6c3M="},
        // bytes above 0x7f and the characters base64 ends its alphabet with
        {"\xFF\xFE", "\xFB\xEF", "Basic //46++8="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(BasicAuthorization(c.user, c.password), c.expected);
    }
}

// The differing rows put the odd byte at the end, at the start, or in the length, so a comparison
// that stops early or covers only the shorter text fails at least one of them. Letter case counts,
// unlike in hosts and schemes.
TEST(SameSecret, EqualOnlyForTheSameBytes) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"", "", true},
        {"0123abcd", "0123abcd", true},
        {"0123abcd", "0123abce", false},
        {"0123abcd", "1123abcd", false},
        {"0123abcd", "0123abc", false},
        {"0123abc", "0123abcd", false},
        {"", "a", false},
        {"0123ABCD", "0123abcd", false},
        // a byte that is zero does not stand for a missing one
        {std::string_view{"ab\0", 3}, "ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.a} + " | " + std::string{c.b});
        EXPECT_EQ(SameSecret(c.a, c.b), c.same);
        // The swapped call checks that the answer does not depend on which argument is the longer
        // one.
        EXPECT_EQ(SameSecret(c.b, c.a), c.same);
    }
}

TEST(TokenText, IsLowerCaseHexOfEveryByte) {
    // 0x00 and 0x0f catch a conversion that drops leading zeros: each byte must give two digits,
    // so five bytes become ten characters.
    const std::array<unsigned char, 5> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(TokenText(bytes), "000fa0ff5c");
    EXPECT_EQ(TokenText({}), "");
}

// There is no slash after the token. A caller that appends "/ws" gets the path "/00ff/ws", which
// is the shape DecideRelayHandshake takes apart.
TEST(RelayBase, IsOnTheLoopbackAddressOverTls) {
    EXPECT_EQ(RelayBase(40123, "00ff"), "wss://127.0.0.1:40123/00ff");
}

// The allowed rows show the rewriting: "/token/term/ws" with the query "arg=1&arg=2" becomes the
// site's origin followed by "/term/ws?arg=1&arg=2". The refusals come in three kinds: a path that
// is not of the form token, slash, rest; a token that matches no route; and an Origin header that
// is absent or differs from the site of the matched route.
TEST(DecideRelayHandshake, OnlyAHostTokenFromAPageOfItsOwnSite) {
    const std::string alice(64, 'a');
    // The two tokens share their first 63 characters, so a lookup that compares less than the
    // whole token would pick the wrong route.
    const std::string other = std::string(63, 'a') + "b";
    const std::array<RelayRoute, 2> routes{
        RelayRoute{alice, {"http", "127.0.0.1", 7681}},
        RelayRoute{other, {"https", "ttyd.example.com", 0}},
    };
    struct Case {
        std::string name;
        std::string path;
        // A missing query and an empty one differ: std::nullopt adds nothing to the upstream
        // address, while "" leaves a bare question mark at its end.
        std::optional<std::string_view> query;
        std::optional<std::string_view> origin;
        bool allowed;
        std::string upstream_or_refusal;
        // Index into routes, compared only for allowed rows; a refused row leaves it at 0 without
        // meaning the first route.
        std::size_t route = 0;
    };
    const std::string local = "http://127.0.0.1:7681";
    // The origin column holds string views, so this text needs a named string that lives as long
    // as the table; a temporary built inside the row would be gone before the loop reads it.
    const std::string local_slash = local + "/";
    // A token of the wrong length but with hex digits is "unknown token", while upper case letters
    // already make the path "not a relay address". So the shape check looks at the characters and
    // not at the length, and the exact match is left to the route lookup.
    const Case cases[] = {
        {"ttyd's own address", "/" + alice + "/ws", std::nullopt, local, true, local + "/ws"},
        {"a base path and a query", "/" + alice + "/term/ws", "arg=1&arg=2", local, true,
         local + "/term/ws?arg=1&arg=2"},
        {"an empty query stays", "/" + alice + "/ws", "", local, true, local + "/ws?"},
        {"the top of the site", "/" + alice + "/", std::nullopt, local, true, local + "/"},
        {"an encoded path stays encoded", "/" + alice + "/a%2Fb%20c", std::nullopt, local, true,
         local + "/a%2Fb%20c"},
        {"the second site's token", "/" + other + "/ws", std::nullopt, "https://ttyd.example.com",
         true, "https://ttyd.example.com/ws", 1},

        {"a token no route has", "/" + std::string(64, 'c') + "/ws", std::nullopt, local, false,
         "unknown token"},
        {"a token one character short", "/" + alice.substr(1) + "/ws", std::nullopt, local, false,
         "unknown token"},
        {"a token one character long", "/" + alice + "a/ws", std::nullopt, local, false,
         "unknown token"},
        {"a token in upper case", "/" + std::string(64, 'A') + "/ws", std::nullopt, local, false,
         "not a relay address"},
        {"no target path after the token", "/" + alice, std::nullopt, local, false,
         "not a relay address"},
        {"no token", "//ws", std::nullopt, local, false, "not a relay address"},
        {"the bare top", "/", std::nullopt, local, false, "not a relay address"},
        {"a token in the query instead", "/ws", alice, local, false, "not a relay address"},

        {"no Origin header", "/" + alice + "/ws", std::nullopt, std::nullopt, false,
         "no Origin header"},
        {"another site", "/" + alice + "/ws", std::nullopt, "http://evil.test", false,
         "Origin \"http://evil.test\" is not the site's"},
        {"another port of the same host", "/" + alice + "/ws", std::nullopt,
         "http://127.0.0.1:7682", false, "Origin \"http://127.0.0.1:7682\" is not the site's"},
        {"https instead of http", "/" + alice + "/ws", std::nullopt, "https://127.0.0.1:7681",
         false, "Origin \"https://127.0.0.1:7681\" is not the site's"},
        {"an opaque origin", "/" + alice + "/ws", std::nullopt, "null", false,
         "Origin \"null\" is not the site's"},
        {"the launcher page", "/" + alice + "/ws", std::nullopt, "zelnory://zelnory.localhost",
         false, "Origin \"zelnory://zelnory.localhost\" is not the site's"},
        {"the other route's site with this token", "/" + alice + "/ws", std::nullopt,
         "https://ttyd.example.com", false,
         "Origin \"https://ttyd.example.com\" is not the site's"},
        {"a trailing slash", "/" + alice + "/ws", std::nullopt, local_slash, false,
         "Origin \"" + local + "/\" is not the site's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = DecideRelayHandshake(c.path, c.query, c.origin, routes);
        EXPECT_EQ(decision.allowed, c.allowed);
        if (c.allowed) {
            EXPECT_EQ(decision.upstream_address, c.upstream_or_refusal);
            // the site's own handshake names the same path and query
            EXPECT_EQ(decision.origin + decision.upstream_target, c.upstream_or_refusal);
            EXPECT_EQ(decision.route, c.route);
            // Every allowed row carries an Origin header, which makes the dereference valid. The
            // comparison shows that the origin passed on is the very one the page sent.
            EXPECT_EQ(decision.origin, *c.origin);
        } else {
            EXPECT_EQ(decision.refusal, c.upstream_or_refusal);
            // A refusal text must not carry the token, because whoever reads the message could
            // otherwise use it to reach the relay.
            EXPECT_EQ(decision.refusal.find(alice), std::string::npos);
        }
    }
    // This is the handshake the first row allows, now with no routes at all, so nothing but the
    // empty list can cause the refusal.
    EXPECT_FALSE(DecideRelayHandshake("/" + alice + "/ws", std::nullopt, local, {}).allowed);
}

// Spaces and tabs around a name are trimmed and empty entries are dropped, so "tty,,chat," gives
// two names and " , " gives an empty list rather than a list of empty strings.
TEST(SplitProtocols, ReadsTheCommaSeparatedList) {
    using List = std::vector<std::string>;
    struct Case {
        std::string_view header;
        List expected;
    };
    const Case cases[] = {
        {"tty", {"tty"}},
        {"tty, chat", {"tty", "chat"}},
        {" tty ,\tchat\t", {"tty", "chat"}},
        {"tty,,chat,", {"tty", "chat"}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(SplitProtocols(c.header), c.expected);
    }
}

}  // namespace
}  // namespace zelnory
