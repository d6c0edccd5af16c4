#include "host/core/relay/upstream_handshake.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

// A request with every optional header filled in. Tests copy it and change single fields, so the
// expected head below must follow any change made here.
UpstreamHandshake Sample() {
    return {.target = "/term/ws?arg=a%20b",
            .host = "[::1]:7681",
            .key = "dGhlIHNhbXBsZSBub25jZQ==",
            .origin = "http://[::1]:7681",
            .protocols = {"tty", "other"},
            .extensions = "permessage-deflate; client_max_window_bits",
            .authorization = "Basic dTpw",
            .cookie = "a=1; b=2",
            .user_agent = "Mozilla/5.0 Zelnory/1.0"};
}

TEST(UpstreamHandshakeHead, IsThePagesRequestWithTheLoginAdded) {
    EXPECT_EQ(UpstreamHandshakeHead(Sample()),
              "GET /term/ws?arg=a%20b HTTP/1.1\r\n"
              "Host: [::1]:7681\r\n"
              "Upgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n"
              "Origin: http://[::1]:7681\r\n"
              "Sec-WebSocket-Protocol: tty, other\r\n"
              "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
              "Authorization: Basic dTpw\r\n"
              "Cookie: a=1; b=2\r\n"
              "User-Agent: Mozilla/5.0 Zelnory/1.0\r\n"
              "\r\n");
    // what is empty is left out
    auto bare = Sample();
    bare.protocols.clear();
    bare.extensions.clear();
    bare.cookie.clear();
    const auto head = UpstreamHandshakeHead(bare);
    // The head is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(head);
    EXPECT_EQ(head->find("Cookie"), std::string::npos);
    EXPECT_EQ(head->find("Sec-WebSocket-Protocol"), std::string::npos);
    EXPECT_EQ(head->find("Sec-WebSocket-Extensions"), std::string::npos);
}

TEST(UpstreamHandshakeHead, RefusesAValueThatWouldAddALine) {
    // Each entry spoils one field of a fresh sample. The lambdas capture nothing, which lets them
    // convert to plain function pointers. A target may not even hold a space, since a space ends
    // the target in the request line.
    const std::pair<const char*, void (*)(UpstreamHandshake&)> cases[] = {
        {"target", [](UpstreamHandshake& h) { h.target = "/ws HTTP/1.1\r\nX: y"; }},
        {"target space", [](UpstreamHandshake& h) { h.target = "/a b"; }},
        {"cookie", [](UpstreamHandshake& h) { h.cookie = "a=1\r\nEvil: yes"; }},
        {"user agent", [](UpstreamHandshake& h) { h.user_agent = "x\ny"; }},
        {"NUL",
         [](UpstreamHandshake& h) {
             h.origin = std::string{"http://a\0b", 10};
         }},
        {"protocol", [](UpstreamHandshake& h) { h.protocols.emplace_back("p\r\n"); }},
    };
    for (const auto& [name, spoil] : cases) {
        auto handshake = Sample();
        spoil(handshake);
        // One bad value refuses the whole head; it is not cut out or escaped.
        EXPECT_EQ(UpstreamHandshakeHead(handshake), std::nullopt) << name;
    }
}

constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string Answer(std::string_view extra, std::string_view status = "101 Switching Protocols") {
    // Each line in `extra` must bring its own "\r\n", because the last "\r\n" here is the empty
    // line that ends the head. With an empty `extra` the head ends right after the accept line.
    return "HTTP/1.1 " + std::string{status} +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           std::string{kAccept} + "\r\n" + std::string{extra} + "\r\n";
}

TEST(ParseUpstreamAnswer, TakesAnUpgradeOnlyAsABrowserWould) {
    const std::vector<std::string> offered{"tty", "other"};
    const std::string_view extensions = "permessage-deflate; client_max_window_bits, x-other";
    struct Case {
        std::string name;
        std::string head;
        std::optional<std::string> protocol;  // nullopt: refused
        std::string extensions = {};
    };
    const Case cases[] = {
        {"plain", Answer(""), ""},
        {"a protocol", Answer("Sec-WebSocket-Protocol: other\r\n"), "other"},
        {"an extension",
         Answer("Sec-WebSocket-Extensions: permessage-deflate; server_no_context_takeover\r\n"), "",
         "permessage-deflate; server_no_context_takeover"},
        {"lists in any case",
         "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n"
         "sec-websocket-accept: " +
             std::string{kAccept} + "\r\n\r\n",
         ""},
        {"no upgrade",
         "HTTP/1.1 101 OK\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + std::string{kAccept} +
             "\r\n\r\n",
         std::nullopt},
        {"a wrong accept",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAA\r\n\r\n",
         std::nullopt},
        {"two accepts", Answer("Sec-WebSocket-Accept: " + std::string{kAccept} + "\r\n"),
         std::nullopt},
        {"a protocol not offered", Answer("Sec-WebSocket-Protocol: evil\r\n"), std::nullopt},
        {"two protocols",
         Answer("Sec-WebSocket-Protocol: tty\r\nSec-WebSocket-Protocol: other\r\n"), std::nullopt},
        {"an extension not offered", Answer("Sec-WebSocket-Extensions: x-mine\r\n"), std::nullopt},
        {"a malformed header", Answer("no colon here\r\n"), std::nullopt},
        // what the page would read as a header of its own, a cookie for the relay's address
        {"a line feed inside the extensions",
         Answer("Sec-WebSocket-Extensions: permessage-deflate; x\nSet-Cookie: planted=1\r\n"),
         std::nullopt},
        {"a carriage return inside the extensions",
         Answer("Sec-WebSocket-Extensions: permessage-deflate\rSet-Cookie: planted=1\r\n"),
         std::nullopt},
        {"a line feed inside the protocol",
         Answer("Sec-WebSocket-Protocol: tty\nSet-Cookie: planted=1\r\n"), std::nullopt},
        {"a NUL in a header the relay does not read", Answer(std::string{"X-Other: a\0b\r\n", 14}),
         std::nullopt},
        {"a control character in a header",
         Answer("X-Other: a\x01"
                "b\r\n"),
         std::nullopt},
        {"a folded line", Answer("X-Other: a\r\n continued\r\n"), std::nullopt},
        {"a name that is no token", Answer("Set Cookie: a=b\r\n"), std::nullopt},
        {"a line feed in the status line", "HTTP/1.1 101 OK\nSet-Cookie: a=b\r\n\r\n",
         std::nullopt},
        {"a malformed extension list",
         Answer("Sec-WebSocket-Extensions: permessage-deflate; x=\"a b\"\r\n"), std::nullopt},
        {"an extension offered, written loosely, passed on plainly",
         Answer("Sec-WebSocket-Extensions:  permessage-deflate ;client_max_window_bits=\"10\"\r\n"
                "Sec-WebSocket-Extensions: X-Other\r\n"),
         "", "permessage-deflate; client_max_window_bits=10, X-Other"},
        {"a malformed status", "HTTP/1.1 1O1 Switching\r\n\r\n", std::nullopt},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", std::nullopt},
        {"incomplete", "HTTP/1.1 101 Switching Protocols\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto answer = ParseUpstreamAnswer(c.head, kAccept, offered, extensions);
        ASSERT_EQ(answer.has_value(), c.protocol.has_value()) << c.name;
        if (!answer) continue;
        EXPECT_EQ(answer->status, 101) << c.name;
        EXPECT_EQ(answer->protocol, *c.protocol) << c.name;
        EXPECT_EQ(answer->extensions, c.extensions) << c.name;
    }
}

TEST(ParseUpstreamAnswer, ReadsARefusalAndItsChallenges) {
    // The accept value is not needed when the status is not 101. The two challenges are joined
    // with ", " in the order they came, although another header stands between them.
    const auto answer = ParseUpstreamAnswer(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"d\"\r\n"
        "Content-Length: 0\r\nWWW-Authenticate: Basic realm=\"ttyd\"\r\n\r\n",
        kAccept, {}, "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(answer->challenge, "Digest realm=\"d\", Basic realm=\"ttyd\"");
    // a redirect is read as such, never followed here
    const auto moved =
        ParseUpstreamAnswer("HTTP/1.0 307 Moved\r\nLocation: /x\r\n\r\n", kAccept, {}, "");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 307);
}

TEST(UpstreamHandshake, TheHostHeaderAndTheCompressedFrames) {
    // Only the scheme goes; a port and the brackets of an IPv6 address stay.
    EXPECT_EQ(HostHeader("http://127.0.0.1:7681"), "127.0.0.1:7681");
    EXPECT_EQ(HostHeader("https://ttyd.example.com"), "ttyd.example.com");
    EXPECT_EQ(HostHeader("http://[::1]:8080"), "[::1]:8080");
    // The extension may stand anywhere in the list, in any case and with parameters, but its name
    // must match whole, so a longer name that contains it does not count.
    const std::pair<std::string_view, bool> agreed[] = {
        {"", false},
        {"permessage-deflate", true},
        {"Permessage-Deflate; server_no_context_takeover", true},
        {"x-webkit-deflate-frame, permessage-deflate; client_max_window_bits=10", true},
        {"permessage-deflated", false},
        {"x-permessage-deflate", false},
    };
    for (const auto& [extensions, expected] : agreed) {
        EXPECT_EQ(AgreesPerMessageDeflate(extensions), expected) << extensions;
    }
}

}  // namespace
}  // namespace zelnory
