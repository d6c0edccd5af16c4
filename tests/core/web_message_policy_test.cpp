#include "host/core/web_message_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelnory {
namespace {

const std::vector<std::string> kAllowed = {"http://zelnory.localhost"};

TEST(WebMessagePolicy, OnlyTheExactPageOriginPasses) {
    struct Case {
        std::string_view source;
        std::string_view log_line;  // empty: allowed
    };
    const Case cases[] = {
        {"http://zelnory.localhost/", ""},
        {"http://zelnory.localhost/assets/x?y#z", ""},
        // the scheme is compared in lower case, the host as written
        {"HTTP://zelnory.localhost/", ""},
        {"http://Zelnory.localhost/",
         "Blocked request from unauthorized origin: http://Zelnory.localhost"},
        {"http://zelnory.localhost./",
         "Blocked request from unauthorized origin: http://zelnory.localhost."},
        // a port named in the address is part of the origin, even the default one
        {"http://zelnory.localhost:80/",
         "Blocked request from unauthorized origin: http://zelnory.localhost:80"},
        {"http://zelnory.localhost:8080/",
         "Blocked request from unauthorized origin: http://zelnory.localhost:8080"},
        {"https://zelnory.localhost/",
         "Blocked request from unauthorized origin: https://zelnory.localhost"},
        {"http://zelnory.localhost@evil.test/",
         "Blocked request from unauthorized origin: http://evil.test"},
        {"https://evil.test/?http://zelnory.localhost",
         "Blocked request from unauthorized origin: https://evil.test"},
        {"https://evil.test/#http://zelnory.localhost",
         "Blocked request from unauthorized origin: https://evil.test"},
        {"https://ttyd.example.com/",
         "Blocked request from unauthorized origin: https://ttyd.example.com"},
        {"", "Error parsing source URL : empty URL"},
        {"about:blank", "Error parsing source URL about:blank: URL missing scheme or host"},
        {"data:text/html,hi",
         "Error parsing source URL data:text/html,hi: URL missing scheme or host"},
        {"blob:http://zelnory.localhost/1234",
         "Error parsing source URL blob:http://zelnory.localhost/1234: URL missing scheme or host"},
        {"file:///C:/x.html",
         "Error parsing source URL file:///C:/x.html: URL missing scheme or host"},
        {"/relative", "Error parsing source URL /relative: URL missing scheme or host"},
        {"http://zelnory.localhost/%zz",
         "Error parsing source URL http://zelnory.localhost/%zz: invalid URL: invalid percent "
         "escape \"%zz\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // the sender and the top-level document are held to the same test
        const auto as_sender = DecideWebMessage("http://zelnory.localhost/", c.source, kAllowed);
        const auto as_top = DecideWebMessage(c.source, "http://zelnory.localhost/", kAllowed);
        for (const auto& decision : {as_sender, as_top}) {
            EXPECT_EQ(decision.allowed, c.log_line.empty());
            EXPECT_EQ(decision.log_line, c.log_line);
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
