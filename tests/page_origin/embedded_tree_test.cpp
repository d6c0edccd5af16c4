// The embedded tree as built: its entries, and the file-name tags that must match the bytes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host/core/page_origin/asset_tree.h"
#include "tests/page_origin/html_tree.h"
#include "tests/support/sha256.h"

namespace zelnory {
namespace {

TEST(EmbeddedAssetTree, HoldsTheLauncherFilesAndTheirFolders) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& entry : EmbeddedAssetTree().entries) {
        entries.emplace_back(std::string{entry.path}, entry.is_folder);
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"frontend", true},
        {"frontend/dist", true},
        {"frontend/dist/assets", true},
#ifndef _WIN32
        {"frontend/dist/assets/failed.css", false},
        {"frontend/dist/assets/failed.js", false},
#endif
        {"frontend/dist/assets/index.029a0f7f.css", false},
        {"frontend/dist/assets/index.a6808af9.js", false},
        {"frontend/dist/assets/nunito-v16-latin-regular.06f3af3f.woff2", false},
#ifndef _WIN32
        {"frontend/dist/failed.html", false},
#endif
        {"frontend/dist/index.html", false},
    };
    EXPECT_EQ(entries, expected);
    const auto root = LocateTreeRoot(EmbeddedAssetTree());
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, "frontend/dist");
}

// The tag in a stylesheet's or font's name is the start of its SHA-256: a changed byte shows.
TEST(EmbeddedAssetTree, DigestTagsMatchTheBytes) {
    const std::regex tagged(R"(.*\.([0-9a-f]{8})\.(css|woff2)$)");
    int checked = 0;
    for (const auto& entry : EmbeddedAssetTree().entries) {
        std::cmatch match;
        const std::string path{entry.path};
        if (!std::regex_match(path.c_str(), match, tagged)) continue;
        SCOPED_TRACE(path);
        EXPECT_EQ(testing::Sha256Hex(entry.data).substr(0, 8), match[1].str());
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

TEST(EmbeddedAssetTree, FontIsThePinnedNunitoWoff2) {
    const auto* font = FindAssetEntry(
        EmbeddedAssetTree(), "frontend/dist/assets/nunito-v16-latin-regular.06f3af3f.woff2");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->data.size(), 18972u);
    EXPECT_EQ(testing::Sha256Hex(font->data),
              "06f3af3fe52542d40ad9bc14ec03e04deaabd09ec369221cc8f536db1c72bf55");
    EXPECT_TRUE(font->data.starts_with("wOF2"));
}

// White space between elements is no part of the document's structure.
testing::HtmlNode WithoutBlankText(testing::HtmlNode node) {
    std::erase_if(node.children, [](const testing::HtmlNode& child) {
        return child.kind == testing::HtmlNode::Kind::kText &&
               child.text.find_first_not_of(" \t\n\f\r") == std::string::npos;
    });
    for (auto& child : node.children)
        child = WithoutBlankText(std::move(child));
    return node;
}

// The launcher document as a browser's parser reads it: every element, every attribute and
// their order, so that a dropped attribute or two elements swapped show.
TEST(EmbeddedAssetTree, IndexDocumentIsTheLauncherPage) {
    const auto* index = FindAssetEntry(EmbeddedAssetTree(), "frontend/dist/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->data.starts_with("<!DOCTYPE html>\n"));
    EXPECT_EQ(index->data.find('\r'), std::string_view::npos);
    EXPECT_EQ(testing::DumpHtml(WithoutBlankText(testing::ParseHtml(index->data))),
              "#document html\n"
              "  <html lang=\"en\">\n"
              "    <head>\n"
              "      <meta charset=\"UTF-8\">\n"
              "      <meta content=\"width=device-width, initial-scale=1.0\" name=\"viewport\">\n"
              "      <title>\n"
              "        \"Zelnory\"\n"
              "      <script type=\"module\" crossorigin=\"\" src=\"/assets/index.a6808af9.js\">\n"
              "      <link rel=\"stylesheet\" href=\"/assets/index.029a0f7f.css\">\n"
              "    <body>\n"
              "      <div id=\"app\">\n");
}

TEST(EmbeddedAssetTree, PageScriptCarriesTheBuildDefaultServer) {
    const auto* script =
        FindAssetEntry(EmbeddedAssetTree(), "frontend/dist/assets/index.a6808af9.js");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->data.find("@ZELNORY_DEFAULT_SERVER@"), std::string_view::npos);
    EXPECT_NE(script->data.find("const defaultServer = \"https://"), std::string_view::npos);
}

}  // namespace
}  // namespace zelnory
