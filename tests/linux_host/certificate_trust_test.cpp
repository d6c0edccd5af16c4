#include "host/linux/certificate_trust.h"

#include <gtest/gtest.h>

namespace zelnory::linux_host {
namespace {

TEST(TlsServerOf, TheHostLowerCaseAndTheSchemesPortFilledIn) {
    struct Case {
        const char* uri;
        std::optional<std::pair<std::string, int>> server;
    };
    const Case cases[] = {
        {"https://Host.Example/path", std::pair{"host.example", 443}},
        {"wss://host.example/ws", std::pair{"host.example", 443}},
        {"http://host.example/", std::pair{"host.example", 80}},
        {"ws://host.example:7681/ws", std::pair{"host.example", 7681}},
        {"https://[::1]:7681/", std::pair{"::1", 7681}},
        {"https://127.0.0.1:65535/", std::pair{"127.0.0.1", 65535}},
        {"not an address", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [uri, expected] : cases) {
        const auto server = TlsServerOf(uri);
        const auto name = uri ? uri : "(null)";
        ASSERT_EQ(server.has_value(), expected.has_value()) << name;
        if (!server) continue;
        EXPECT_EQ(server->host, expected->first) << name;
        EXPECT_EQ(server->port, expected->second) << name;
    }
}

TEST(SiteText, AnIpv6AddressInBracketsAndTheSameServerWhateverTheCase) {
    EXPECT_EQ(SiteText({.host = "::1", .port = 7681}), "[::1]:7681");
    EXPECT_EQ(SiteText({.host = "host.example", .port = 443}), "host.example:443");
    EXPECT_TRUE(
        SameServer({.host = "Host.Example", .port = 1}, {.host = "host.example", .port = 1}));
    EXPECT_FALSE(
        SameServer({.host = "host.example", .port = 1}, {.host = "host.example", .port = 2}));
    EXPECT_FALSE(SameServer({.host = "a.example", .port = 1}, {.host = "b.example", .port = 1}));
}

TEST(ProblemsOf, EachFlagItsOwnProblemAndAnUnknownOneOther) {
    const auto none = ProblemsOf(static_cast<GTlsCertificateFlags>(0));
    EXPECT_FALSE(none.unknown_issuer || none.bad_identity || none.not_yet_valid || none.expired ||
                 none.revoked || none.insecure || none.other);
    const auto some = ProblemsOf(static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_UNKNOWN_CA |
                                                                   G_TLS_CERTIFICATE_EXPIRED));
    EXPECT_TRUE(some.unknown_issuer && some.expired);
    EXPECT_FALSE(some.bad_identity || some.not_yet_valid || some.revoked || some.insecure ||
                 some.other);
    const auto all = ProblemsOf(G_TLS_CERTIFICATE_VALIDATE_ALL);
    EXPECT_TRUE(all.unknown_issuer && all.bad_identity && all.not_yet_valid && all.expired &&
                all.revoked && all.insecure);
    EXPECT_TRUE(all.other);  // G_TLS_CERTIFICATE_GENERIC_ERROR
    EXPECT_TRUE(ProblemsOf(G_TLS_CERTIFICATE_GENERIC_ERROR).other);
}

}  // namespace
}  // namespace zelnory::linux_host
