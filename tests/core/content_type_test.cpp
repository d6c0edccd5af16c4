/*
 * Checks how ContentTypeFor picks a media type from a path and the file's bytes. The extension is
 * looked up first, and the bytes are sniffed when that lookup finds nothing. Each table row passes
 * one such pair and names the type expected back.
 */
#include "host/core/page_origin/content_type.h"

#include <gtest/gtest.h>

namespace zelnory {
namespace {

TEST(ContentTypeFor, ExtensionFirstThenTheFirstBytes) {
    struct Case {
        std::string_view path;
        std::string_view data;
        std::string_view type;
    };
    // A plain literal converted to a view stops at its first NUL, so the a/page.html row passes
    // just the four bytes wOF2. The woff2 row gives its length, 8, to keep its NULs.
    const Case cases[] = {
        {"frontend/dist/index.html", "<!DOCTYPE html>", "text/html; charset=utf-8"},
        {"a/index.029a0f7f.css", "html{}", "text/css; charset=utf-8"},
        {"a/index.a6808af9.js", "const a=1", "text/javascript; charset=utf-8"},
        // the extension wins over the content
        {"a/page.html", "wOF2\x00\x01", "text/html; charset=utf-8"},
        // no table entry: sniffed
        {"a/nunito-v16-latin-regular.06f3af3f.woff2", std::string_view{"wOF2\x00\x01\x00\x00", 8},
         "font/woff2"},
        {"a/font.bin", "wOFF", "font/woff"},
        {"a/picture", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"a/notes", "plain words", "text/plain; charset=utf-8"},
        {"a/blob", std::string_view{"\x01\x02\x03", 3}, "application/octet-stream"},
        // extensions are case-sensitive and only the last dot of the file name counts
        {"a/INDEX.HTML", "plain", "text/plain; charset=utf-8"},
        {"a.b/file", "plain", "text/plain; charset=utf-8"},
        {"a/archive.tar.js", "x", "text/javascript; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ContentTypeFor(c.path, c.data), c.type);
    }
}

TEST(ContentTypeFor, SniffsOnlyTheFirst512Bytes) {
    std::string data(512, 'a');
    // These control bytes lie at offsets 512 to 521. Like those of a/blob above, they would turn
    // the answer away from text if they were read.
    data += std::string(10, '\x01');
    EXPECT_EQ(ContentTypeFor("x/unknown", data), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace zelnory
