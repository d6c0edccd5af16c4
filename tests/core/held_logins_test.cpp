#include "host/core/relay/held_logins.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

const WebOrigin kSite{"http", "127.0.0.1", 7681};
const WebOrigin kOther{"http", "127.0.0.1", 7682};

std::string UserFor(const HeldLogins& logins, const WebOrigin& origin,
                    std::optional<std::string_view> realm = std::nullopt) {
    const auto* login = LoginFor(logins, origin, realm);
    return login ? login->user : "(none)";
}

TEST(HeldLogins, AGivenLoginGoesOnHandshakesOnlyOnceTheSiteAcceptedIt) {
    HeldLogins logins;
    GiveLogin(logins, kSite, "ttyd", "ann", "wrong");
    EXPECT_FALSE(HasAcceptedLogin(logins, kSite));
    EXPECT_EQ(UserFor(logins, kSite), "(none)");
    // asked again: the answer was wrong, and the next one replaces it
    EXPECT_TRUE(DropLogin(logins, kSite, "ttyd"));
    GiveLogin(logins, kSite, "ttyd", "ann", "right");
    // another site's success accepts nothing here
    EXPECT_FALSE(AcceptLogins(logins, kOther));
    EXPECT_EQ(UserFor(logins, kSite), "(none)");
    EXPECT_TRUE(AcceptLogins(logins, kSite));
    EXPECT_FALSE(AcceptLogins(logins, kSite));  // nothing new
    ASSERT_NE(LoginFor(logins, kSite, std::nullopt), nullptr);
    EXPECT_EQ(LoginFor(logins, kSite, std::nullopt)->password, "right");
    EXPECT_EQ(logins.entries.size(), 1u);
    // the same site, named as the engine may: upper case, the default port written out
    EXPECT_TRUE(HasAcceptedLogin(logins, WebOrigin{"HTTP", "127.0.0.1", 7681}));
    EXPECT_TRUE(DropLogin(logins, kSite, "ttyd"));
    EXPECT_FALSE(HasAcceptedLogin(logins, kSite));
    EXPECT_FALSE(DropLogin(logins, kSite, "ttyd"));
}

TEST(HeldLogins, EachRealmOfASiteKeepsItsOwnLogin) {
    HeldLogins logins;
    GiveLogin(logins, kSite, "a", "ann", "pa");
    AcceptLogins(logins, kSite);
    GiveLogin(logins, kSite, "b", "bob", "pb");
    GiveLogin(logins, kOther, "a", "cat", "pc");
    AcceptLogins(logins, kSite);
    AcceptLogins(logins, kOther);
    EXPECT_EQ(UserFor(logins, kSite), "bob");  // accepted last
    EXPECT_EQ(UserFor(logins, kSite, "a"), "ann");
    EXPECT_EQ(UserFor(logins, kSite, "b"), "bob");
    EXPECT_EQ(UserFor(logins, kSite, "c"), "(none)");
    EXPECT_EQ(UserFor(logins, kOther, "a"), "cat");
    // a new answer for one realm leaves the other's login as it was
    GiveLogin(logins, kSite, "b", "bob", "pb2");
    EXPECT_EQ(UserFor(logins, kSite), "ann");
    EXPECT_EQ(UserFor(logins, kSite, "b"), "(none)");
    EXPECT_TRUE(DropLogin(logins, kSite, "a"));
    EXPECT_FALSE(HasAcceptedLogin(logins, kSite));
    EXPECT_TRUE(HasAcceptedLogin(logins, kOther));
}

TEST(BasicChallengeRealm, ReadsTheRealmOfTheBasicChallenge) {
    struct Case {
        std::string_view header;
        std::optional<std::string> realm;
    };
    const Case cases[] = {
        {R"(Basic realm="ttyd")", "ttyd"},
        {R"(basic REALM = "Site \"one\", two")", R"(Site "one", two)"},
        {R"(Basic charset="UTF-8", realm="x")", "x"},
        {"Basic realm=bare", "bare"},
        // other schemes first, with their own realms and a token68
        {R"(Newauth realm="apps", type=1, Basic realm="simple")", "simple"},
        {R"(Negotiate abc==, Basic realm="after")", "after"},
        {R"(Digest realm="d", nonce="n")", std::nullopt},
        {"Basic", ""},
        {R"(Basic charset="UTF-8", Digest realm="d")", ""},
        {"", std::nullopt},
        {R"(Basic realm="unterminated)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BasicChallengeRealm(c.header), c.realm) << c.header;
}

}  // namespace
}  // namespace zelnory
