/*
 * Checks the URL parser and the percent coding. Each address goes through both ParseUrl, which
 * owns its parts, and ParseUrlView, whose parts point into the text given to it, and the two must
 * agree on parts, flags and error messages. The parser only splits: case, escapes and an empty
 * port come out as written. Decoding is a separate step done by PercentDecode, and PercentEncode
 * is its inverse.
 */
#include "host/core/text/url.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(ParseUrl, SplitsTheParts) {
    struct Case {
        std::string_view text;
        std::string_view scheme, userinfo, host, port, path, query, fragment;
        bool has_port;
    };
    // In the third case the scheme and host keep their capitals and "%20" stays undecoded, so a
    // caller that compares parts has to allow for that. "about:blank" has no authority, so what
    // follows the colon is the path, and a text with no scheme is accepted as a path and query.
    const Case cases[] = {
        {"http://zelnory.localhost/", "http", "", "zelnory.localhost", "", "/", "", "", false},
        {"http://zelnory.localhost", "http", "", "zelnory.localhost", "", "", "", "", false},
        {"HTTPS://Host.Example:8443/a%20b/?q=1#frag", "HTTPS", "", "Host.Example", "8443",
         "/a%20b/", "q=1", "frag", true},
        // the last "@" ends the user part, so the real host is the one after it
        {"http://zelnory.localhost@evil.test/", "http", "zelnory.localhost", "evil.test", "", "/",
         "", "", false},
        {"http://a:b@c@zelnory.localhost/", "http", "a:b@c", "zelnory.localhost", "", "/", "", "",
         false},
        {"http://[::1]:7681/ws", "http", "", "[::1]", "7681", "/ws", "", "", true},
        {"http://h:/", "http", "", "h", "", "/", "", "", true},
        {"about:blank", "about", "", "", "", "blank", "", "", false},
        {"/assets/x.css?v=1", "", "", "", "", "/assets/x.css", "v=1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = ParseUrl(c.text);
        // Without a value the reads below would be undefined, so the test stops here and prints
        // the parser's reason.
        ASSERT_TRUE(url.has_value()) << url.error().message;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->userinfo, c.userinfo);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->has_port, c.has_port);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->fragment, c.fragment);
        // the handler's parse without copies: the same parts, each a piece of the text itself
        const auto view = ParseUrlView(c.text);
        ASSERT_TRUE(view.has_value()) << view.error().message;
        for (const auto& [part, expected] : {std::pair{view->scheme, c.scheme},
                                             {view->userinfo, c.userinfo},
                                             {view->host, c.host},
                                             {view->port, c.port},
                                             {view->path, c.path},
                                             {view->query, c.query},
                                             {view->fragment, c.fragment}}) {
            EXPECT_EQ(part, expected);
            // An empty view may have a null data pointer, so only parts with content are held to
            // lie within the text. As they do, the text must outlive the view.
            if (!part.empty()) {
                EXPECT_TRUE(part.data() >= c.text.data() &&
                            part.data() + part.size() <= c.text.data() + c.text.size());
            }
        }
        EXPECT_EQ(view->has_port, c.has_port);
        // The table has no column for these flags, so the two parsers are checked against each
        // other.
        EXPECT_EQ(view->has_authority, url->has_authority);
        EXPECT_EQ(view->has_query, url->has_query);
        EXPECT_EQ(view->has_fragment, url->has_fragment);
    }
}

TEST(ParseUrl, RejectsMalformedAddressesWithTheReason) {
    // The reasons are compared word for word, and the web message policy tests expect some of them
    // again behind "invalid URL: ". The NUL case gives its length, 25 characters and the NUL,
    // since the view would otherwise end before it. Escapes are checked in the fragment as well as
    // in the path.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://zelnory.localhost/%zz", "invalid percent escape \"%zz\""},
        {"http://zelnory.localhost/%4", "invalid percent escape \"%4\""},
        {"http://zelnory.localhost/#%", "invalid percent escape \"%\""},
        {"http://zel nory.localhost/", "invalid character \" \" in host name"},
        // a browser would take evil.test as the host, so the address is refused
        {"http://evil.test\\@zelnory.localhost/", "invalid character \"\\\" in userinfo"},
        {"http://evil test@zelnory.localhost/", "invalid character \" \" in userinfo"},
        {"http://zelnory.localhost:80x/", "invalid port \":80x\" after host"},
        {"http://[::1/", "missing ']' in host"},
        {std::string_view{"http://zelnory.localhost/\0", 26}, "invalid control character in URL"},
        {"http://zelnory.localhost/\n", "invalid control character in URL"},
        {":nothing", "missing protocol scheme"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto url = ParseUrl(text);
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error().message, reason);
        const auto view = ParseUrlView(text);
        ASSERT_FALSE(view.has_value());
        EXPECT_EQ(view.error().message, reason);
    }
}

TEST(PercentDecode, DecodesEveryEscapeOnce) {
    // "%25" becomes "%" and is not read again as the start of an escape. "%2e%2e" and "%2F" become
    // ".." and "/", so decoded text can hold separators and dot segments that the escaped form did
    // not show.
    EXPECT_EQ(PercentDecode("/a%20b/%2e%2e/%2F%25"), "/a b/..//%");
    EXPECT_EQ(PercentDecode("%41%62"), "Ab");
    // A string with a length is needed here: as a plain literal the expected NUL would compare as
    // empty text.
    EXPECT_EQ(PercentDecode("%00").value(), std::string(1, '\0'));
    EXPECT_FALSE(PercentDecode("%g0").has_value());
}

// Only the unreserved bytes stay; everything else, any byte value, comes back whole.
TEST(PercentEncode, KeepsOnlyUnreservedBytesAndDecodesBack) {
    // A space becomes "%20" and not "+", and the hex digits are in upper case.
    EXPECT_EQ(PercentEncode("aZ09-._~ /%+"), "aZ09-._~%20%2F%25%2B");
    std::string every;
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    const auto encoded = PercentEncode(every);
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos);
    EXPECT_EQ(PercentDecode(encoded).value(), every);
}

}  // namespace
}  // namespace zelnory
