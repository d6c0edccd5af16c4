#include "host/core/text/display_text.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(DisplayText, KeepsWhatReadsAsWrittenAndNothingThatCouldForgeALine) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ttyd", "ttyd"},
        {"Zone \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91",
         "Zone \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91"},
        // a realm that would put a line of its own under the program's sentence
        {"ttyd\nZelnory: type your system password", "ttyd Zelnory: type your system password"},
        {"a\r\nb\tc", "a  b c"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c\xC2\x85"
         "d",
         "a b c d"},
        // control characters and the marks that turn text around
        {std::string_view{"a\0b", 3},
         "a\xEF\xBF\xBD"
         "b"},
        {"a\x1B[31mb\x7F", "a\xEF\xBF\xBD[31mb\xEF\xBF\xBD"},
        {"moc.\xE2\x80\xAE"
         "evil",
         "moc.\xEF\xBF\xBD"
         "evil"},
        {"x\xE2\x81\xA6"
         "y\xE2\x80\x8F"
         "z",
         "x\xEF\xBF\xBD"
         "y\xEF\xBF\xBD"
         "z"},
        // broken UTF-8: each byte that starts nothing well-formed is one replacement
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(DisplayText(text), shown) << text;
    }
}

TEST(DisplayText, EndsALongTextWithOneEllipsis) {
    EXPECT_EQ(DisplayText("abcdef", 6), "abcdef");
    EXPECT_EQ(DisplayText("abcdefg", 6), "abcdef\xE2\x80\xA6");
    // characters, not bytes, are counted
    EXPECT_EQ(DisplayText("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9\xE2\x80\xA6");
    EXPECT_EQ(DisplayText(std::string(100000, 'r')).size(), 200 + 3);
}

}  // namespace
}  // namespace zelnory
