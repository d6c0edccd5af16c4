#include "host/core/relay/pending_navigations.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

const WebOrigin kSix{"http", "::1", 8906};
const WebOrigin kOtherSix{"https", "fe80::1", 0};
const WebOrigin kFour{"http", "127.0.0.1", 7681};

std::string Only(const PendingNavigations& pending, std::int64_t now) {
    const auto site = OnlyPendingSite(pending, now);
    return site ? SerializeOrigin(*site) : "(none)";
}

TEST(PendingNavigations, NamesTheSiteOnlyWhenOneIsWaiting) {
    PendingNavigations pending;
    EXPECT_EQ(Only(pending, 0), "(none)");
    NavigationStarted(pending, kFour, 0);  // the engine names such a site itself
    EXPECT_EQ(Only(pending, 0), "(none)");
    NavigationStarted(pending, kSix, 0);
    NavigationStarted(pending, kSix, 10);  // a frame of the same site
    EXPECT_EQ(Only(pending, 20), "http://[::1]:8906");
    NavigationStarted(pending, kOtherSix, 30);
    EXPECT_EQ(Only(pending, 40), "(none)");  // two sites: no guess
    NavigationAnswered(pending, kOtherSix);
    EXPECT_EQ(Only(pending, 50), "http://[::1]:8906");
    NavigationAnswered(pending, kSix);
    EXPECT_EQ(Only(pending, 60), "http://[::1]:8906");  // its frame still waits
    NavigationAnswered(pending, kSix);
    EXPECT_EQ(Only(pending, 70), "(none)");
}

TEST(PendingNavigations, ANavigationWhoseAnswerWasLostStopsCounting) {
    PendingNavigations pending;
    NavigationStarted(pending, kOtherSix, 0);  // failed: no response ever comes
    NavigationStarted(pending, kSix, kPendingNavigationMs);
    EXPECT_EQ(Only(pending, kPendingNavigationMs + 1), "http://[::1]:8906");
    EXPECT_EQ(Only(pending, 2 * kPendingNavigationMs + 1), "(none)");
    // and however many are lost, the record stays small
    for (int i = 0; i < 1000; ++i)
        NavigationStarted(pending, WebOrigin{"http", "::1", 1000 + i}, 0);
    EXPECT_LE(pending.entries.size(), 16u);
}

}  // namespace
}  // namespace zelnory
