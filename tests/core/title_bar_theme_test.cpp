/*
 * Checks the decision whether a window's title bar gets the dark or light scheme, and the reading
 * of the registry value behind it. DecideTitleBarTheme takes a flag, the high contrast state, the
 * Windows version and an AppsThemeRead, and says whether to clear the flag, whether to apply a
 * scheme, and which scheme through which attribute. The second test chains both steps: raw
 * registry bytes go through AppsThemeValue, and its result is fed into the decision.
 */
#include "host/core/windows/title_bar_theme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
    // A read of 0 means dark. The rows on the flag, high contrast and the build share it, so only
    // the input they name makes the difference.
    const AppsThemeRead dark{Read::Integer, 0};
    // Expected values are clear_flag, apply, dark and attribute in that order. The flag is cleared
    // in every row where it was set, even when high contrast or an old build means that nothing is
    // applied. Builds on both sides of each boundary are listed: 17762 gets nothing, 17763 to
    // 18984 attribute 19, and 18985 onwards attribute 20.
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
        // Without an apply, the scheme and attribute carry no meaning, and the rows leave them
        // out.
        if (!c.expected.apply) continue;
        EXPECT_EQ(decision.dark, c.expected.dark);
        EXPECT_EQ(decision.attribute, c.expected.attribute);
    }
}

// "AppsUseLightTheme" as the registry hands it over: 0 of any integer type is dark, every
// other integer light, and anything that is not an integer of its type's size light as well.
TEST(AppsThemeValue, ReadsEveryIntegerTypeAndOnlyZeroIsDark) {
    struct Case {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> data;
        Read outcome;
        uint64_t value;
        bool dark;
    };
    constexpr uint32_t kRegSz = 1;
    constexpr uint32_t kRegBinary = 3;
    // The same bytes 0, 0, 0, 1 give 0x01000000 as little-endian and 1 as big-endian. In the 2^32
    // row the low four bytes are all zero, so a value cut to 32 bits would wrongly turn dark. The
    // rows of a wrong size hold only zeros too: taking them for integers would show up as dark.
    const Case cases[] = {
        {"REG_DWORD 0", kRegDword, {0, 0, 0, 0}, Read::Integer, 0, true},
        {"REG_DWORD 1", kRegDword, {1, 0, 0, 0}, Read::Integer, 1, false},
        {"REG_DWORD is little-endian", kRegDword, {0, 0, 0, 1}, Read::Integer, 0x01000000, false},
        {"REG_DWORD_BIG_ENDIAN 0", kRegDwordBigEndian, {0, 0, 0, 0}, Read::Integer, 0, true},
        {"REG_DWORD_BIG_ENDIAN 1", kRegDwordBigEndian, {0, 0, 0, 1}, Read::Integer, 1, false},
        {"REG_QWORD 0", kRegQword, {0, 0, 0, 0, 0, 0, 0, 0}, Read::Integer, 0, true},
        {"REG_QWORD 1", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}, Read::Integer, 1, false},
        {"REG_QWORD 2^32 is no 0 cut to 32 bits",
         kRegQword,
         {0, 0, 0, 0, 1, 0, 0, 0},
         Read::Integer,
         uint64_t{1} << 32,
         false},
        {"REG_QWORD of four bytes", kRegQword, {0, 0, 0, 0}, Read::NotInteger, 0, false},
        {"REG_DWORD of eight bytes",
         kRegDword,
         {0, 0, 0, 0, 0, 0, 0, 0},
         Read::NotInteger,
         0,
         false},
        {"REG_DWORD of two bytes", kRegDword, {0, 0}, Read::NotInteger, 0, false},
        {"REG_SZ \"0\"", kRegSz, {'0', 0, 0, 0}, Read::NotInteger, 0, false},
        {"REG_BINARY of four zero bytes", kRegBinary, {0, 0, 0, 0}, Read::NotInteger, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppsThemeRead read = AppsThemeValue(c.type, c.data);
        EXPECT_EQ(read.outcome, c.outcome);
        // For other outcomes the 0 in the table is only a filler, so the value is not compared.
        if (c.outcome == Read::Integer) {
            EXPECT_EQ(read.value, c.value);
        }
        // Flag set, high contrast off and a recent build: a scheme is then due in every row, and
        // dark or light depends on the read alone.
        const TitleBarDecision decision =
            DecideTitleBarTheme({true, false, Windows10(22631), read});
        EXPECT_TRUE(decision.apply);
        EXPECT_EQ(decision.dark, c.dark);
    }
}

}  // namespace
}  // namespace zelnory
