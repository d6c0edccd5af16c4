#include "host/core/title_bar_theme.h"

#include <gtest/gtest.h>

#include <string>

namespace zelnory {
namespace {

using Read = AppsThemeRead::Outcome;

WindowsVersion Windows10(int build) {
    return {10, 0, build, ""};
}

TEST(DecideTitleBarTheme, AppliesTheAppsSchemeOnlyWhenDue) {
    struct Case {
        std::string name;
        TitleBarInputs inputs;
        TitleBarDecision expected;
    };
    const AppsThemeRead dark{Read::Integer, 0};
    const Case cases[] = {
        {"flag clear: nothing at all", {false, false, Windows10(22631), dark}, {false, false}},
        {"high contrast on", {true, true, Windows10(22631), dark}, {true, false}},
        {"high contrast query failed counts as off",
         {true, std::nullopt, Windows10(22631), dark},
         {true, true, true, 20}},
        {"build 17762 is too old", {true, false, Windows10(17762), dark}, {true, false}},
        {"build 17763 uses attribute 19",
         {true, false, Windows10(17763), dark},
         {true, true, true, 19}},
        {"build 18984 uses attribute 19",
         {true, false, Windows10(18984), dark},
         {true, true, true, 19}},
        {"build 18985 uses attribute 20",
         {true, false, Windows10(18985), dark},
         {true, true, true, 20}},
        {"unknown version", {true, false, WindowsVersion{}, dark}, {true, false}},
        {"value 1 is light",
         {true, false, Windows10(22631), {Read::Integer, 1}},
         {true, true, false, 20}},
        {"value 2 is light",
         {true, false, Windows10(22631), {Read::Integer, 2}},
         {true, true, false, 20}},
        {"missing value is light",
         {true, false, Windows10(22631), {Read::ValueMissing, 0}},
         {true, true, false, 20}},
        {"value not an integer is light",
         {true, false, Windows10(22631), {Read::NotInteger, 0}},
         {true, true, false, 20}},
        {"key not opened is light",
         {true, false, Windows10(22631), {Read::KeyUnavailable, 0}},
         {true, true, false, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TitleBarDecision decision = DecideTitleBarTheme(c.inputs);
        EXPECT_EQ(decision.clear_flag, c.expected.clear_flag);
        EXPECT_EQ(decision.apply, c.expected.apply);
        if (!c.expected.apply) continue;
        EXPECT_EQ(decision.dark, c.expected.dark);
        EXPECT_EQ(decision.attribute, c.expected.attribute);
    }
}

}  // namespace
}  // namespace zelnory
