/*
 * Checks the translation of the page's text messages into a kind and, for resizing, a window edge.
 * Matching is exact: text outside the protocol yields an empty result.
 */
#include "host/core/session/shell_messages.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(ShellMessages, TheProtocolsMessages) {
    EXPECT_EQ(ParseShellMessage("runtime:ready")->kind, ShellMessage::Kind::Ready);
    EXPECT_EQ(ParseShellMessage("drag")->kind, ShellMessage::Kind::Move);
    const struct {
        const char* text;
        WindowEdge edge;
    } resizes[] = {
        {"resize:top", WindowEdge::Top},
        {"resize:bottom", WindowEdge::Bottom},
        {"resize:left", WindowEdge::Left},
        {"resize:right", WindowEdge::Right},
        {"resize:top-left", WindowEdge::TopLeft},
        {"resize:top-right", WindowEdge::TopRight},
        {"resize:bottom-left", WindowEdge::BottomLeft},
        {"resize:bottom-right", WindowEdge::BottomRight},
    };
    for (const auto& row : resizes) {
        const auto message = ParseShellMessage(row.text);
        // Stops before the dereferences below if the text was not recognised; the row's text in
        // the output names the culprit.
        ASSERT_TRUE(message) << row.text;
        EXPECT_EQ(message->kind, ShellMessage::Kind::Resize) << row.text;
        EXPECT_EQ(message->edge, row.edge) << row.text;
    }
}

TEST(ShellMessages, AnythingElseIsNotAMessage) {
    // Near misses: a trailing space, a capital letter, a missing or unknown edge, and a valid edge
    // with something after it, which a mere prefix match would let through.
    for (const char* text : {"", "runtime:ready ", "Drag", "resize:", "resize:middle",
                             "resize:top-left-x", "hello from the page"}) {
        EXPECT_FALSE(ParseShellMessage(text)) << text;
    }
}

}  // namespace
}  // namespace zelnory
