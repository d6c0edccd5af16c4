#include "host/core/session/web_message_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelnory {
namespace {

using namespace std::string_view_literals;

const std::vector<std::string> kAllowed = {"http://zelnory.localhost"};

enum class Verdict { kAllowed, kBlocked, kUnparsed };

constexpr std::string_view kNoHost = "URL missing scheme or host";
constexpr std::string_view kControl = "invalid URL: invalid control character in URL";
constexpr std::string_view kSpaceInHost = "invalid URL: invalid character \" \" in host name";

TEST(WebMessagePolicy, OnlyTheExactPageOriginPasses) {
    struct Case {
        std::string_view source;
        Verdict verdict;
        std::string_view detail;  // the origin that was blocked, or why the source was not read
    };
    const Case cases[] = {
        // the page origin, whatever path, query or fragment its document has
        {"http://zelnory.localhost/", Verdict::kAllowed, ""},
        {"http://zelnory.localhost/assets/x?y#z", Verdict::kAllowed, ""},
        // the scheme is compared in lower case, the host as written
        {"HTTP://zelnory.localhost/", Verdict::kAllowed, ""},
        {"http://Zelnory.localhost/", Verdict::kBlocked, "http://Zelnory.localhost"},
        // the web view reports the host in its canonical form, so another spelling is not ours
        {"http://zelnory.localhost./", Verdict::kBlocked, "http://zelnory.localhost."},
        {"http://zelnory%2elocalhost/", Verdict::kBlocked, "http://zelnory%2elocalhost"},
        // a port named in the address is part of the origin, even the default or an empty one
        {"http://zelnory.localhost:80/", Verdict::kBlocked, "http://zelnory.localhost:80"},
        {"http://zelnory.localhost:/", Verdict::kBlocked, "http://zelnory.localhost:"},
        {"http://zelnory.localhost:8080/", Verdict::kBlocked, "http://zelnory.localhost:8080"},
        {"https://zelnory.localhost/", Verdict::kBlocked, "https://zelnory.localhost"},
        {"ws://zelnory.localhost/", Verdict::kBlocked, "ws://zelnory.localhost"},
        // the host is what follows the last "@"; the user part is no part of the origin, so a
        // document of the page origin addressed with credentials is still ours
        {"http://zelnory.localhost@evil.test/", Verdict::kBlocked, "http://evil.test"},
        {"http://evil.test@zelnory.localhost/", Verdict::kAllowed, ""},
        {"http://evil.test:80@zelnory.localhost/", Verdict::kAllowed, ""},
        // a browser ends the authority at a backslash, making evil.test the host: refused
        {"http://evil.test\\@zelnory.localhost/", Verdict::kUnparsed,
         "invalid URL: invalid character \"\\\" in userinfo"},
        // "?" and "#" end the authority before the "@"
        {"http://evil.test?@zelnory.localhost/", Verdict::kBlocked, "http://evil.test"},
        {"http://evil.test#@zelnory.localhost/", Verdict::kBlocked, "http://evil.test"},
        // the page origin's name elsewhere in a foreign address counts for nothing
        {"https://evil.test/?http://zelnory.localhost", Verdict::kBlocked, "https://evil.test"},
        {"https://evil.test/#http://zelnory.localhost", Verdict::kBlocked, "https://evil.test"},
        {"http://evil.test/zelnory.localhost", Verdict::kBlocked, "http://evil.test"},
        {"http://zelnory.localhost.evil.test/", Verdict::kBlocked,
         "http://zelnory.localhost.evil.test"},
        {"https://ttyd.example.com/", Verdict::kBlocked, "https://ttyd.example.com"},
        // lookalikes are other hosts, even those a browser would map to ASCII (fullwidth z)
        {"http://zelnory.l\xd0\xbe"
         "calhost/",
         Verdict::kBlocked,
         "http://zelnory.l\xd0\xbe"
         "calhost"},
        {"http://xn--zelnry-5ya.localhost/", Verdict::kBlocked, "http://xn--zelnry-5ya.localhost"},
        {"http://\xef\xbd\x9a"
         "elnory.localhost/",
         Verdict::kBlocked,
         "http://\xef\xbd\x9a"
         "elnory.localhost"},
        // whitespace and control characters are never trimmed or skipped
        {" http://zelnory.localhost/", Verdict::kUnparsed, kNoHost},
        {"http:// zelnory.localhost/", Verdict::kUnparsed, kSpaceInHost},
        {"http://zelnory.localhost /", Verdict::kUnparsed, kSpaceInHost},
        {"http://zelnory.local host/", Verdict::kUnparsed, kSpaceInHost},
        {"http://zelnory.localhost\t/", Verdict::kUnparsed, kControl},
        {"http://zelnory.local\nhost/", Verdict::kUnparsed, kControl},
        {"http://zelnory.localhost\0.evil.test/"sv, Verdict::kUnparsed, kControl},
        {"http://zelnory.localhost\x7f/", Verdict::kUnparsed, kControl},
        // a backslash is not a slash here: no authority, or a character no host may hold
        {"http:\\\\zelnory.localhost/", Verdict::kUnparsed, kNoHost},
        {"http://zelnory.localhost\\.evil.test/", Verdict::kUnparsed,
         "invalid URL: invalid character \"\\\" in host name"},
        // an http address needs "//" and a host for us, though a browser would repair these
        {"http:zelnory.localhost/", Verdict::kUnparsed, kNoHost},
        {"http:///zelnory.localhost/", Verdict::kUnparsed, kNoHost},
        // documents without a host of their own: their content is not the page origin's files
        {"", Verdict::kUnparsed, "empty URL"},
        {"/relative", Verdict::kUnparsed, kNoHost},
        {"about:blank", Verdict::kUnparsed, kNoHost},
        {"about:srcdoc", Verdict::kUnparsed, kNoHost},
        {"data:text/html,hi", Verdict::kUnparsed, kNoHost},
        {"javascript:alert(1)", Verdict::kUnparsed, kNoHost},
        {"file:///C:/x.html", Verdict::kUnparsed, kNoHost},
        // a blob's origin is that of the address inside it; none of the launcher's documents
        // is a blob, and a blob holds whatever a script put there, so even our own is refused
        {"blob:http://zelnory.localhost/1234", Verdict::kUnparsed, kNoHost},
        {"blob:https://evil.test/1234", Verdict::kUnparsed, kNoHost},
        // other schemes with the page origin's host are other origins
        {"file://zelnory.localhost/index.html", Verdict::kBlocked, "file://zelnory.localhost"},
        {"javascript://zelnory.localhost/%0aalert(1)", Verdict::kBlocked,
         "javascript://zelnory.localhost"},
        {"http://zelnory.localhost/%zz", Verdict::kUnparsed,
         "invalid URL: invalid percent escape \"%zz\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::string log_line;
        if (c.verdict == Verdict::kBlocked) {
            log_line = "Blocked request from unauthorized origin: " + std::string{c.detail};
        } else if (c.verdict == Verdict::kUnparsed) {
            log_line =
                "Error parsing source URL " + std::string{c.source} + ": " + std::string{c.detail};
        }
        // the sender and the top-level document are held to the same test
        const auto as_sender = DecideWebMessage("http://zelnory.localhost/", c.source, kAllowed);
        const auto as_top = DecideWebMessage(c.source, "http://zelnory.localhost/", kAllowed);
        for (const auto& decision : {as_sender, as_top}) {
            EXPECT_EQ(decision.allowed, c.verdict == Verdict::kAllowed);
            EXPECT_EQ(decision.log_line, log_line);
        }
    }
}

TEST(WebMessagePolicy, PageOriginFrameInsideAForeignDocumentIsBlocked) {
    const auto decision =
        DecideWebMessage("https://ttyd.example.com/", "http://zelnory.localhost/", kAllowed);
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.log_line,
              "Blocked request from unauthorized origin: https://ttyd.example.com");
}

}  // namespace
}  // namespace zelnory
