#include "host/linux/relay/held_credentials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zelnory::linux_host {
namespace {

bool IsLowerHex(const std::string& text) {
    return std::ranges::all_of(
        text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A login book whose tokens come from this host's generator.
LoginBook Book() {
    LoginBook book;
    book.host.new_token = [] { return NewRelayToken(); };
    return book;
}

// A site's token is all that keeps other local programs off its relay route: it must be the
// random secret's, made anew for each site, and kept for the site through the run.
TEST(RelaySiteFor, EachSiteGetsATokenOfItsOwnFromFreshRandomBytes) {
    auto held = Book();
    const WebOrigin one{"https", "127.0.0.1", 7681};
    const WebOrigin two{"https", "127.0.0.1", 7682};
    std::set<std::string> tokens;
    for (const auto& origin : {one, two}) {
        auto site = RelaySiteFor(held, origin);
        ASSERT_TRUE(site) << site.error();
        const std::string& token = (*site)->token;
        EXPECT_EQ(token.size(), 64u);
        EXPECT_TRUE(IsLowerHex(token)) << token;
        // 32 random bytes with no zero byte in them would be no surprise; 32 zero bytes would
        EXPECT_NE(token, std::string(64, '0'));
        EXPECT_GT(std::ranges::count_if(token, [](char c) { return c != '0'; }), 32);
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 2u);
    // asked again, the same record and token
    auto again = RelaySiteFor(held, one);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->token, held.sites.front().token);
    EXPECT_EQ(held.sites.size(), 2u);

    // another run's tokens are others
    auto next = Book();
    auto fresh = RelaySiteFor(next, one);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(tokens.contains((*fresh)->token));
}

// Only a site whose login was accepted has a route, with its own token.
TEST(RelayRoutes, OnlySitesWithAnAcceptedLoginAreRouted) {
    auto held = Book();
    const WebOrigin accepted{"https", "127.0.0.1", 7681};
    const WebOrigin pending{"https", "127.0.0.1", 7682};
    ASSERT_TRUE(RelaySiteFor(held, accepted));
    ASSERT_TRUE(RelaySiteFor(held, pending));
    GiveLogin(held.logins, accepted, "realm", "user", "password");
    GiveLogin(held.logins, pending, "realm", "user", "password");
    ASSERT_TRUE(AcceptLogins(held.logins, accepted));
    const auto routes = RelayRoutes(held);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].token, held.sites.front().token);
    EXPECT_EQ(SerializeOrigin(routes[0].target), SerializeOrigin(accepted));
}

}  // namespace
}  // namespace zelnory::linux_host
