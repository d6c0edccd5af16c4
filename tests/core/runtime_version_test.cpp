/*
 * Pins down how runtime version text is parsed, ordered, printed and held against feature
 * thresholds. Most tests walk a table, parse the text of each row into a RuntimeVersion record and
 * look at its four numbers and channel, at the result of a comparison, or at the answer of
 * RuntimeAtLeast. That last call is tried both with text and with records already parsed, using
 * the same boundary numbers, so the two forms have to agree. No state passes from one test to the
 * next.
 */
#include "host/core/windows/runtime_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelnory {
namespace {

struct ParseCase {
    std::string text;
    std::optional<RuntimeVersion> expected;  // nullopt: invalid
};

TEST(ParseRuntimeVersion, AcceptsOnlyUpToFourSignedNumbersAndSplitsAtTheFirstSpace) {
    const ParseCase cases[] = {
        {"94.0.992.31", RuntimeVersion{94, 0, 992, 31, ""}},
        {"94.0.992.31 beta", RuntimeVersion{94, 0, 992, 31, "beta"}},
        {"94", RuntimeVersion{94, 0, 0, 0, ""}},
        {"120.0.1", RuntimeVersion{120, 0, 1, 0, ""}},
        {"+94.-1.0.0", RuntimeVersion{94, -1, 0, 0, ""}},
        {"2147483647.-2147483648", RuntimeVersion{2147483647, -2147483647 - 1, 0, 0, ""}},
        {"1.2 canary build", RuntimeVersion{1, 2, 0, 0, "canary build"}},
        {"94.0.992.31.5", std::nullopt},
        {"94..992.31", std::nullopt},
        {"94.0.", std::nullopt},
        {".94", std::nullopt},
        {"", std::nullopt},
        {" 94.0.992.31", std::nullopt},
        {"94.0.992.31beta", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"+-1", std::nullopt},
        {"+", std::nullopt},
        {"0x5e", std::nullopt},
        {"current", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        const Result<RuntimeVersion> parsed = ParseRuntimeVersion(c.text);
        // Has to be an ASSERT: the lines below dereference both sides, which is only allowed when
        // both hold a value. A mismatch ends the test, so later rows are not run.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) {
            EXPECT_EQ(parsed.error().message, "invalid runtime version \"" + c.text + "\"");
            continue;
        }
        EXPECT_EQ(parsed->major, c.expected->major);
        EXPECT_EQ(parsed->minor, c.expected->minor);
        EXPECT_EQ(parsed->patch, c.expected->patch);
        EXPECT_EQ(parsed->build, c.expected->build);
        EXPECT_EQ(parsed->channel, c.expected->channel);
    }
}

TEST(CompareRuntimeVersions, OrdersNumericallyPartByPartAndIgnoresTheLabel) {
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    const Case cases[] = {
        {"120.0.1.1 beta", "120.0.1.1", 0}, {"94", "94.0.0.0", 0},
        {"94.0.992.31", "94.0.992.30", 1},  {"9.9.9.9", "10.0.0.0", -1},
        {"95.0.0.0", "94.9.9999.9999", 1},  {"94.0.992.31", "94.1.0.0", -1},
        {"94.0.993.0", "94.0.992.31", 1},   {"-1", "0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const Result<RuntimeVersion> a = ParseRuntimeVersion(c.a);
        const Result<RuntimeVersion> b = ParseRuntimeVersion(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(CompareRuntimeVersions(*a, *b), c.expected);
        // Swapping the sides must negate the result, which also proves that the values are exactly
        // -1, 0 and 1 and not just any number of that sign.
        EXPECT_EQ(CompareRuntimeVersions(*b, *a), -c.expected);
    }
}

TEST(RuntimeVersionText, JoinsTheNumbersAndAppendsANonEmptyLabel) {
    EXPECT_EQ(RuntimeVersionText({94, 0, 992, 31, ""}), "94.0.992.31");
    EXPECT_EQ(RuntimeVersionText({94, 0, 992, 31, "beta"}), "94.0.992.31 beta");
    EXPECT_EQ(RuntimeVersionText({120, -1, 0, 0, ""}), "120.-1.0.0");
}

TEST(RuntimeAtLeast, ComparesAgainstTheFeatureThresholds) {
    struct Case {
        std::string installed;
        std::string_view threshold;
        bool expected;
    };
    // Rows one build apart show that the threshold itself is enough: 30 passes and 29 does not.
    // Text that cannot be parsed, the empty one included, counts as below the threshold.
    const Case cases[] = {
        {"94.0.992.31", kSwipeNavigationThreshold, true},
        {"94.0.992.30", kSwipeNavigationThreshold, false},
        {"113.0.1774.30 beta", kAdditionalObjectsThreshold, true},
        {"113.0.1774.29", kAdditionalObjectsThreshold, false},
        {"120", kAdditionalObjectsThreshold, true},
        {"", kSwipeNavigationThreshold, false},
        {"not a version", kSwipeNavigationThreshold, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed + " against " + std::string(c.threshold));
        EXPECT_EQ(RuntimeAtLeast(c.installed, c.threshold), c.expected);
    }
}

// The web view keeps the installed version parsed and compares it with the parsed thresholds.
TEST(RuntimeAtLeast, ParsedThresholdsAgainstAKeptRecord) {
    // Each threshold exists as text and as a record. Printing the record must give the text, so
    // changing one without the other fails here.
    EXPECT_EQ(RuntimeVersionText(kSwipeNavigationVersion), kSwipeNavigationThreshold);
    EXPECT_EQ(RuntimeVersionText(kAdditionalObjectsVersion), kAdditionalObjectsThreshold);
    struct Case {
        std::optional<RuntimeVersion> installed;
        const RuntimeVersion& threshold;
        bool expected;
    };
    const Case cases[] = {
        {std::nullopt, kSwipeNavigationVersion, false},
        {RuntimeVersion{94, 0, 992, 31, ""}, kSwipeNavigationVersion, true},
        {RuntimeVersion{94, 0, 992, 30, ""}, kSwipeNavigationVersion, false},
        {RuntimeVersion{113, 0, 1774, 30, "beta"}, kAdditionalObjectsVersion, true},
        {RuntimeVersion{113, 0, 1774, 29, ""}, kAdditionalObjectsVersion, false},
        {RuntimeVersion{114, 0, 0, 0, ""}, kAdditionalObjectsVersion, true},
    };
    for (const Case& c : cases) {
        // An empty optional stands for no installed runtime and must not be dereferenced, not even
        // for the trace.
        SCOPED_TRACE(c.installed ? RuntimeVersionText(*c.installed) : "nothing installed");
        EXPECT_EQ(RuntimeAtLeast(c.installed, c.threshold), c.expected);
    }
}

}  // namespace
}  // namespace zelnory
