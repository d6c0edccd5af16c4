/*
 * Checks that text becomes a quoted script literal that neither its own content nor an enclosing
 * script element can cut short.
 */
#include "host/core/text/script_string.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(ScriptStringLiteral, EscapesWhatCouldEndTheStringOrTheScript) {
    // Only the quote in use is escaped. The explicit length 8 keeps the text after the NUL, and
    // the last row shares two of three bytes with U+2028 yet stays as it is.
    const std::tuple<std::string_view, char, std::string_view> cases[] = {
        {"{}", '\'', "'{}'"},
        {"it's", '\'', "'it\\'s'"},
        {"say \"hi\"", '"', "\"say \\\"hi\\\"\""},
        {"say \"hi\"", '\'', "'say \"hi\"'"},
        {"a\\b", '"', "\"a\\\\b\""},
        {"line\nnext\r", '"', "\"line\\nnext\\r\""},
        {"</script><b>", '"', "\"\\x3c/script>\\x3cb>\""},
        {std::string_view{"nul\0tab\t", 8}, '"', "\"nul\\x00tab\\x09\""},
        {"\xE2\x80\xA8 and \xE2\x80\xA9", '"', "\"\\u2028 and \\u2029\""},
        {"caf\xC3\xA9 \xE2\x80\xA6", '"', "\"caf\xC3\xA9 \xE2\x80\xA6\""},  // other text stays
    };
    for (const auto& [text, quote, literal] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ScriptStringLiteral(text, quote), literal);
    }
}

}  // namespace
}  // namespace zelnory
