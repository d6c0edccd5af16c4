/*
 * Checks the addresses built for the page shown when a load fails or a page stops, and the reading
 * of those addresses back. Most builders are tested by round trip: a text goes in, the result is
 * parsed with ParseUrl, and PercentDecode or TriedAddressOf must return the same text. The
 * remaining tests compare one launcher address whole and settle which addresses count as the page
 * origin's own.
 */
#include "host/core/page_origin/failed_load.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/core/text/url.h"

namespace zelnory {
namespace {

constexpr std::string_view kOrigin = "zelnory://zelnory.localhost";

// Whatever the address and the engine's words hold, they come back whole from the query, and
// nothing in them can end the parameter or start another.
TEST(FailedLoadAddress, CarriesAnyTextWholeInItsQuery) {
    // Each text holds something that has a meaning of its own in an address: separators, a percent
    // sign, a plus, control bytes, multi-byte characters, or nothing at all.
    const std::string_view texts[] = {
        "https://host:7681/a b?x=1&reason=forged#frag",
        "Could not connect: Connection refused",
        "<img src=x onerror=alert(1)>\"'`",
        "100% + 1 = ~;/?:@=&$,",
        "\xc3\xa9\xe2\x82\xac \x01\x7f\n",
        "",
    };
    for (const auto text : texts) {
        SCOPED_TRACE(text);
        // The same text fills both parameters, so each one is tried in either position.
        const auto address = FailedLoadAddress(kOrigin, text, text);
        const auto url = ParseUrl(address);
        // An ASSERT, because the lines below dereference url, which holds nothing when parsing
        // failed.
        ASSERT_TRUE(url.has_value()) << url.error().message;
        EXPECT_EQ(url->path, "/failed.html");
        EXPECT_FALSE(url->has_fragment);
        const auto amp = url->query.find('&');
        ASSERT_NE(amp, std::string::npos);
        // The one raw ampersand is the separator between the two parameters; a second would mean
        // that one from the text went in unencoded.
        EXPECT_EQ(url->query.find('&', amp + 1), std::string::npos);
        ASSERT_TRUE(url->query.starts_with("address="));
        ASSERT_EQ(url->query.substr(amp, 8), "&reason=");
        // Both "address=" and "&reason=" are 8 characters long. For the empty text the query is
        // "address=&reason=", so amp is 8 and both values come out empty.
        EXPECT_EQ(PercentDecode(url->query.substr(8, amp - 8)).value(), text);
        EXPECT_EQ(PercentDecode(url->query.substr(amp + 8)).value(), text);
    }
}

// The stopped page carries the same two texts, after a mark the page reads; the address either
// page was shown for is read back from its own address, and from no other.
TEST(StoppedPageAddress, CarriesItsTextsAndEitherPageGivesBackItsAddress) {
    const std::string_view tried = "https://host:7681/a b?x=1&reason=forged&address=no#frag";
    const auto stopped = StoppedPageAddress(kOrigin, tried, "It ran out of memory.");
    EXPECT_TRUE(stopped.starts_with("zelnory://zelnory.localhost/failed.html?stopped&address="))
        << stopped;
    const auto url = ParseUrl(stopped);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_FALSE(url->has_fragment);
    struct Case {
        std::string address;
        std::optional<std::string> tried;
    };
    // An empty address reads back as an empty string, while a missing parameter, a malformed
    // escape such as %zz, another path or another origin gives nullopt. The scheme matches in
    // either case, and a fragment after the query is left out of the value.
    const Case cases[] = {
        {stopped, std::string{tried}},
        {FailedLoadAddress(kOrigin, tried, "refused"), std::string{tried}},
        {FailedLoadAddress(kOrigin, "", "refused"), std::string{}},
        {"ZELNORY://zelnory.localhost/failed.html?address=http%3A%2F%2Fh%2F#x", "http://h/"},
        {"zelnory://zelnory.localhost/failed.html?reason=x", std::nullopt},
        {"zelnory://zelnory.localhost/failed.html?address=%zz", std::nullopt},
        {"zelnory://zelnory.localhost/?address=http%3A%2F%2Fh%2F", std::nullopt},
        {"zelnory://zelnory.localhost/#address=http%3A%2F%2Fh%2F", std::nullopt},
        {"http://127.0.0.1:7681/failed.html?address=http%3A%2F%2Fh%2F", std::nullopt},
        {"zelnory://zelnory.localhost.evil/failed.html?address=x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(TriedAddressOf(kOrigin, c.address), c.tried);
    }
}

TEST(LauncherAddressWith, PutsTheAddressInTheFragment) {
    EXPECT_EQ(LauncherAddressWith(kOrigin, "https://h:1/#x y"),
              "zelnory://zelnory.localhost/#address=https%3A%2F%2Fh%3A1%2F%23x%20y");
}

TEST(ShowsFailedLoadPage, NotForThePageOriginsOwnPages) {
    struct Case {
        std::string_view address;
        bool shown;
    };
    // The host has to match whole: localhost-other.test merely begins like the page origin, so it
    // still gets the page. Text without a scheme does not.
    const Case cases[] = {
        {"https://127.0.0.1:7681/", true},
        {"http://no-such-host.invalid/", true},
        {"zelnory://zelnory.localhost-other.test/", true},
        {"zelnory://zelnory.localhost/", false},
        {"zelnory://zelnory.localhost", false},
        {"ZELNORY://zelnory.localhost/failed.html?address=x", false},
        {"zelnory://zelnory.localhost#address=x", false},
        {"no scheme", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ShowsFailedLoadPage(kOrigin, c.address), c.shown);
    }
}

}  // namespace
}  // namespace zelnory
