/*
 * Checks the text side of the relay: finding where a request's head ends, parsing a WebSocket
 * handshake into its parts, and writing the answers to it. Everything works on strings in memory,
 * with no connection. Handshake builds a request that parses, and the refusal cases each spoil it
 * in one place or write out a bad head themselves. A parse gives either the request or an error
 * with an HTTP status and a reason, so the tests check which one they hold before reading it.
 */
#include "host/core/relay/relay_request.h"

#include <gtest/gtest.h>

#include <tuple>

namespace zelnory {
namespace {

// 24 base64 characters with two of padding stand for 16 bytes, the length a WebSocket key must
// have.
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// A browser's handshake for `target`, with `extra` header lines ("Name: value\r\n" each).
std::string Handshake(std::string_view target, std::string_view extra = "",
                      std::string_view method = "GET") {
    // The extra lines come after the regular ones, so a header named again there is a second copy,
    // not a replacement. Each must bring its own line end, because the final "\r\n" has to form
    // the blank line that ends the head.
    return std::string{method} + " " + std::string{target} +
           " HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nUpgrade: websocket\r\n"
           "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: " +
           std::string{kKey} + "\r\nOrigin: http://127.0.0.1:7681\r\n" + std::string{extra} +
           "\r\n";
}

TEST(RequestHeadLength, EndsAtTheFirstBlankLine) {
    EXPECT_EQ(RequestHeadLength(""), std::nullopt);
    // The last header's line end alone is not a blank line, so the head is still incomplete and
    // there is no length yet.
    EXPECT_EQ(RequestHeadLength("GET / HTTP/1.1\r\nHost: a\r\n"), std::nullopt);
    // The length counts the blank line: 14 characters and two line ends of 2 make 18. In the next
    // check it is 16 + 6 + 2 = 24, and the later blank line is ignored.
    EXPECT_EQ(RequestHeadLength("GET / HTTP/1.1\r\n\r\n"), 18u);
    // what follows the head is not part of it
    EXPECT_EQ(RequestHeadLength("GET / HTTP/1.1\r\nA: b\r\n\r\nmore\r\n\r\n"), 24u);
}

TEST(ParseRelayRequest, TakesTheTargetByteForByte) {
    struct Case {
        std::string_view target;
        std::string_view path;
        // No query and an empty one differ: "/0a1b/ws" gives nullopt and "/0a1b/ws?" gives "". The
        // split is at the first question mark, so "?a?b" keeps "a?b".
        std::optional<std::string_view> query;
    };
    const Case cases[] = {
        {"/0a1b/ws", "/0a1b/ws", std::nullopt},
        // encoded separators stay encoded: the site may tell them apart from plain ones
        {"/0a1b/a%2Fb%3Fc%23d%25e", "/0a1b/a%2Fb%3Fc%23d%25e", std::nullopt},
        {"/0a1b/ws?x=1&y=%2F", "/0a1b/ws", "x=1&y=%2F"},
        {"/0a1b/ws?", "/0a1b/ws", ""},
        {"/0a1b/ws?a?b", "/0a1b/ws", "a?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto request = ParseRelayRequest(Handshake(c.target));
        ASSERT_TRUE(request.has_value()) << request.error().why;
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->query, c.query);
    }
}

TEST(ParseRelayRequest, ReadsTheHandshakesHeadersInAnyCase) {
    const auto request = ParseRelayRequest(
        "GET /t/ws HTTP/1.1\r\nupgrade: WebSocket\r\nCONNECTION: upgrade\r\n"
        "sec-websocket-version: 13\r\nsec-websocket-key: " +
        std::string{kKey} +
        "\r\norigin: https://example.com\r\nSec-WebSocket-Protocol: tty, other\r\n"
        "Sec-WebSocket-Protocol:  third \r\nContent-Length: 0\r\n"
        "sec-websocket-extensions: permessage-deflate; client_max_window_bits\r\n"
        "Sec-WebSocket-Extensions: x-other\r\n\r\n");
    ASSERT_TRUE(request.has_value()) << request.error().why;
    // Headers sent twice are joined in their order with a comma and a space, even when their names
    // differ in case.
    EXPECT_EQ(request->extensions, "permessage-deflate; client_max_window_bits, x-other");
    EXPECT_EQ(request->origin, "https://example.com");
    EXPECT_EQ(request->key, kKey);
    // Both protocol headers feed one list, split at commas with the spaces around each name
    // removed. The Content-Length of 0 in this request is accepted, as it announces no body.
    EXPECT_EQ(request->protocols, (std::vector<std::string>{"tty", "other", "third"}));

    const auto without_origin = ParseRelayRequest(
        "GET /t HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
        std::string{kKey} + "\r\n\r\n");
    ASSERT_TRUE(without_origin.has_value());
    // A missing Origin stays distinct from an empty one, whereas missing extensions are simply an
    // empty string.
    EXPECT_EQ(without_origin->origin, std::nullopt);
    EXPECT_TRUE(without_origin->protocols.empty());
    EXPECT_EQ(without_origin->extensions, "");
}

TEST(ParseRelayRequest, RefusesAllButABodilessWebSocketGet) {
    struct Case {
        std::string_view what;
        // Owns its text, since Handshake returns a temporary that a view would outlive.
        std::string head;
        int status;
    };
    const std::string plain = "GET /t HTTP/1.1\r\nHost: a\r\n\r\n";
    // A wrong method gives 405 and everything else 400. The extra lines add to a valid handshake,
    // so "another version" sends both 13 and 8, and "two keys" sends the same key twice: repeating
    // it is refused even when the values agree.
    const Case cases[] = {
        {"a POST", Handshake("/t", "", "POST"), 405},
        {"a method with a line end in it", Handshake("/t", "", "GE\nT"), 405},
        {"a body by length", Handshake("/t", "Content-Length: 5\r\n"), 400},
        {"a chunked body", Handshake("/t", "Transfer-Encoding: chunked\r\n"), 400},
        {"a plain GET", plain, 400},
        {"HTTP/1.0", "GET /t HTTP/1.0\r\n\r\n", 400},
        {"no version", "GET /t\r\n\r\n", 400},
        {"an absolute target", Handshake("http://127.0.0.1:4000/t"), 400},
        {"a fragment", Handshake("/t#f"), 400},
        {"a control byte in the target", Handshake(std::string{"/t\x01"}), 400},
        {"another version", Handshake("/t", "Sec-WebSocket-Version: 8\r\n"), 400},
        {"a short key",
         "GET /t HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: c2hvcnQ=\r\n\r\n",
         400},
        {"two keys", Handshake("/t", "Sec-WebSocket-Key: " + std::string{kKey} + "\r\n"), 400},
        {"two Origins", Handshake("/t", "Origin: http://evil.test\r\n"), 400},
        {"a folded header", Handshake("/t", "X-A: b\r\n c\r\n"), 400},
        {"a header without a name", Handshake("/t", ": b\r\n"), 400},
        {"a control byte in a value", Handshake("/t", std::string{"X-A: b\x7f\r\n"}), 400},
        {"no blank line", "GET /t HTTP/1.1\r\nUpgrade: websocket\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = ParseRelayRequest(c.head);
        // Must stop the case here, because there is no error to read in a request that was
        // accepted.
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error().status, c.status);
        EXPECT_FALSE(request.error().why.empty());
        // the reason goes to the log: one line, whatever the request held
        EXPECT_EQ(request.error().why.find('\n'), std::string::npos);
    }
}

TEST(RelayAnswers, ARefusalEndsItsConnectionAndA101NamesWhatTheSiteAgreed) {
    EXPECT_EQ(RefusalAnswer(403),
              "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    // Only the start is checked, so the words after a less common status are left open.
    EXPECT_TRUE(RefusalAnswer(418).starts_with("HTTP/1.1 418 "));
    EXPECT_EQ(SwitchingProtocolsAnswer("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "tty",
                                       "permessage-deflate; client_max_window_bits=15"),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
              "Sec-WebSocket-Protocol: tty\r\n"
              "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits=15\r\n\r\n");
    // An empty protocol or extension list leaves out its whole header line instead of sending an
    // empty value.
    EXPECT_EQ(SwitchingProtocolsAnswer("x", "", ""),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: x\r\n\r\n");
    // nothing of the site's can add a line of its own to what the page reads
    const std::tuple<std::string_view, std::string_view, std::string_view> spoiled[] = {
        {"x\r\nSet-Cookie: a=b", "", ""},
        {"x", "tty\nSet-Cookie: a=b", ""},
        {"x", "", "permessage-deflate; a\nSet-Cookie: a=b"},
        {"x", "", std::string_view{"a\0", 2}},
        {"", "", ""},
    };
    for (const auto& [accept, protocol, extensions] : spoiled) {
        EXPECT_EQ(SwitchingProtocolsAnswer(accept, protocol, extensions), std::nullopt)
            << accept << protocol << extensions;
    }
}

}  // namespace
}  // namespace zelnory
