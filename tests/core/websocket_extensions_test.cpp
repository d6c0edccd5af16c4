#include "host/core/relay/websocket_extensions.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(WebSocketExtensions, ReadsTheListAndWritesItInOnePlainForm) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"permessage-deflate", "permessage-deflate"},
        {"permessage-deflate; client_max_window_bits",
         "permessage-deflate; client_max_window_bits"},
        // blanks around the separators, a quoted token, empty elements of the list
        {"  permessage-deflate ;server_no_context_takeover ; client_max_window_bits = \"10\" ,, "
         "x-webkit-deflate-frame\t",
         "permessage-deflate; server_no_context_takeover; client_max_window_bits=10, "
         "x-webkit-deflate-frame"},
        {"a; q=\"b\\c\"", "a; q=bc"},  // a quoted pair stands for its character
        {", a ,", "a"},
    };
    for (const auto& [value, written] : cases) {
        const auto list = ParseWebSocketExtensions(value);
        ASSERT_TRUE(list) << value;
        EXPECT_EQ(SerializeWebSocketExtensions(*list), written) << value;
        // what is written reads back the same
        const auto again = ParseWebSocketExtensions(written);
        ASSERT_TRUE(again) << written;
        EXPECT_EQ(SerializeWebSocketExtensions(*again), written);
    }
    const auto list = ParseWebSocketExtensions("Permessage-Deflate; A=1; b, other");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].name, "Permessage-Deflate");
    EXPECT_EQ((*list)[0].parameters.size(), 2u);
    EXPECT_EQ((*list)[0].parameters[0].second, "1");
    EXPECT_EQ((*list)[0].parameters[1].second, std::nullopt);
}

TEST(WebSocketExtensions, RefusesWhatIsNotTheGrammar) {
    const std::string_view refused[] = {
        "permessage-deflate; x\nSet-Cookie: a=b",  // a line feed: another header to the next reader
        "permessage-deflate\r\nX: y",
        std::string_view{"a\0b", 3},
        "permessage-deflate; =1",
        "permessage-deflate;; x",
        "permessage-deflate; x=",
        "permessage-deflate; x=\"two words\"",  // a quoted value must be a token unquoted
        "permessage-deflate; x=\"open",
        "permessage-deflate; x=\"a\\",
        "a b",
        "a; b c",
        ";a",
        "a=1",
        "caf\xc3\xa9",
        "a, (b)",
    };
    for (const auto value : refused) {
        EXPECT_EQ(ParseWebSocketExtensions(value), std::nullopt) << value;
    }
}

}  // namespace
}  // namespace zelnory
