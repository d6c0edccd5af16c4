/*
 * Checks what JudgeOutsideLink decides for an address that a page wants opened outside. Web
 * addresses with a host are opened, an empty or about:blank address means waiting, and the rest is
 * refused with a reason. Open and Wait leave the reason empty.
 */
#include "host/core/page_origin/outside_links.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(JudgeOutsideLink, OpensOnlyWebAddressesAndWaitsForAnEmptyWindow) {
    struct Case {
        std::string_view address;
        OutsideLinkVerdict verdict;
        std::string_view reason;
    };
    const Case cases[] = {
        {"https://example.com/login?code=1#x", OutsideLinkVerdict::Open, ""},
        {"http://127.0.0.1:8080/", OutsideLinkVerdict::Open, ""},
        {"HTTPS://[::1]/", OutsideLinkVerdict::Open, ""},
        {"", OutsideLinkVerdict::Wait, ""},
        {"about:blank", OutsideLinkVerdict::Wait, ""},
        {"About:Blank", OutsideLinkVerdict::Wait, ""},
        {"about:srcdoc", OutsideLinkVerdict::Refuse,
         "only http and https addresses are opened, not about:"},
        {"javascript:alert(document.cookie) //", OutsideLinkVerdict::Refuse,
         "only http and https addresses are opened, not javascript:"},
        {"file:///etc/passwd", OutsideLinkVerdict::Refuse,
         "only http and https addresses are opened, not file:"},
        {"zelnory://zelnory.localhost/", OutsideLinkVerdict::Refuse,
         "only http and https addresses are opened, not zelnory:"},
        {"httpsx://example.com/", OutsideLinkVerdict::Refuse,
         "only http and https addresses are opened, not httpsx:"},
        {"//example.com/", OutsideLinkVerdict::Refuse, "the address has no scheme"},
        {"https:example.com", OutsideLinkVerdict::Refuse, "the address names no host"},
        {"https:///path", OutsideLinkVerdict::Refuse, "the address names no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto judged = JudgeOutsideLink(c.address);
        EXPECT_EQ(judged.verdict, c.verdict);
        EXPECT_EQ(judged.reason, c.reason);
    }
    // a malformed web address is refused with the parser's reason
    const auto malformed = JudgeOutsideLink("https://exa mple.com/");
    EXPECT_EQ(malformed.verdict, OutsideLinkVerdict::Refuse);
    // Only the presence of a reason is checked, which leaves the parser free to change its
    // wording.
    EXPECT_FALSE(malformed.reason.empty());
}

}  // namespace
}  // namespace zelnory
