/*
 * These tests cover reading a Windows version out of loosely typed values and comparing it with a
 * minimum build. Parsing replaces each unusable number with -1 on its own, and the comparison has
 * to treat such a -1 as not satisfied.
 */
#include "host/core/windows/windows_version.h"

#include <gtest/gtest.h>

#include <string>

namespace zelnory {
namespace {

// One bad value leaves the others intact: a build of "19045a" becomes -1 while 10 and 0 are kept.
// The whole text must be a decimal integer that fits an int, with an optional sign; 2147483648 is
// one past the largest int.
TEST(ParseWindowsVersion, FallsBackPerValueWhenMissingOrNotAnInteger) {
    struct Case {
        std::string name;
        WindowsVersionValues values;
        WindowsVersion expected;
    };
    const Case cases[] = {
        {"all present", {10u, 0u, "22631", "23H2"}, {10, 0, 22631, "23H2"}},
        {"all missing", {}, {-1, -1, -1, ""}},
        {"build with a plus sign", {10u, 0u, "+19045", std::nullopt}, {10, 0, 19045, ""}},
        {"negative build", {10u, 0u, "-5", std::nullopt}, {10, 0, -5, ""}},
        {"build with letters", {10u, 0u, "19045a", std::nullopt}, {10, 0, -1, ""}},
        {"build with a blank", {10u, 0u, " 19045", std::nullopt}, {10, 0, -1, ""}},
        {"empty build", {10u, 0u, "", std::nullopt}, {10, 0, -1, ""}},
        {"build past the int range", {10u, 0u, "2147483648", std::nullopt}, {10, 0, -1, ""}},
        {"hexadecimal build", {10u, 0u, "0x4A65", std::nullopt}, {10, 0, -1, ""}},
        {"only the build", {std::nullopt, std::nullopt, "7601", std::nullopt}, {-1, -1, 7601, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowsVersion version = ParseWindowsVersion(c.values);
        EXPECT_EQ(version.major, c.expected.major);
        EXPECT_EQ(version.minor, c.expected.minor);
        EXPECT_EQ(version.build, c.expected.build);
        EXPECT_EQ(version.display_version, c.expected.display_version);
    }
}

// A higher major version does not make up for a lower build, so 11.0.17000 fails against 17763. In
// the same way a high build does not rescue a major or minor of -1.
TEST(IsWindows10AtLeast, TestsEachPartOnItsOwn) {
    struct Case {
        WindowsVersion version;
        int build;
        bool expected;
    };
    const Case cases[] = {
        {{10, 0, 17763, ""}, 17763, true},  {{10, 0, 17762, ""}, 17763, false},
        {{11, 0, 22000, ""}, 17763, true},  {{11, 0, 17000, ""}, 17763, false},
        {{-1, 0, 22000, ""}, 17763, false}, {{10, -1, 22000, ""}, 17763, false},
        {{10, 0, -1, ""}, 17763, false},    {{6, 3, 9600, ""}, 9600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor) + "." +
                     std::to_string(c.version.build) + " vs " + std::to_string(c.build));
        EXPECT_EQ(IsWindows10AtLeast(c.version, c.build), c.expected);
    }
}

}  // namespace
}  // namespace zelnory
