#include "host/core/text/web_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace zelnory {
namespace {

// A server as a connection to it names it: the host in lower case, the port the scheme's
// default where none was written.
TEST(OriginOf, TheHostLowerCaseAndTheSchemesPortFilledIn) {
    struct Case {
        const char* address;
        std::optional<std::pair<std::string, int>> server;
    };
    const Case cases[] = {
        {"https://Host.Example/path", std::pair{"host.example", 443}},
        {"wss://host.example/ws", std::pair{"host.example", 443}},
        {"http://host.example/", std::pair{"host.example", 80}},
        {"ws://host.example:7681/ws", std::pair{"host.example", 7681}},
        {"https://[::1]:7681/", std::pair{"::1", 7681}},
        {"https://127.0.0.1:65535/", std::pair{"127.0.0.1", 65535}},
        {"https://127.0.0.1:65536/", std::nullopt},
        {"not an address", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& [address, expected] : cases) {
        const auto origin = OriginOf(address);
        ASSERT_EQ(origin.has_value(), expected.has_value()) << address;
        if (!origin) continue;
        EXPECT_EQ(origin->host, expected->first) << address;
        EXPECT_EQ(EffectivePort(*origin), expected->second) << address;
    }
    EXPECT_EQ(OriginOf("HTTP://h:8080/")->scheme, "http");
    EXPECT_EQ(OriginOf("http://h/")->port, 0);
}

// Each name of an origin: the brackets of an IPv6 address written once, the same server and
// the same site whatever the case and however a default port was written.
TEST(WebOrigin, ItsNamesAndWhatCountsAsTheSame) {
    const WebOrigin ipv6{"https", "::1", 7681};
    EXPECT_EQ(ServerText(ipv6), "[::1]:7681");
    EXPECT_EQ(ServerText({"https", "host.example", 0}), "host.example:443");
    EXPECT_EQ(SerializeOrigin(ipv6), "https://[::1]:7681");
    EXPECT_EQ(SerializeOrigin({"HTTP", "Host.Example", 80}), "http://host.example");
    EXPECT_EQ(UserScriptPattern(ipv6), "https://[::1]/*");
    EXPECT_EQ(HostInAddress("::1"), "[::1]");
    EXPECT_EQ(HostInAddress("Host.Example"), "host.example");
    EXPECT_TRUE(SameServer({"https", "Host.Example", 1}, {"wss", "host.example", 1}));
    EXPECT_TRUE(SameServer({"https", "h", 0}, {"https", "h", 443}));
    EXPECT_FALSE(SameServer({"https", "host.example", 1}, {"https", "host.example", 2}));
    EXPECT_FALSE(SameServer({"https", "a.example", 1}, {"https", "b.example", 1}));
    EXPECT_TRUE(SameOrigin({"http", "h", 80}, {"HTTP", "H", 0}));
    EXPECT_FALSE(SameOrigin({"http", "h", 0}, {"https", "h", 0}));
}

}  // namespace
}  // namespace zelnory
