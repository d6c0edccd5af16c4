// The embedded tree as built: its entries, and the file-name tags that must match the bytes.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "host/core/asset_tree.h"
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
        {"frontend/dist/assets/index.029a0f7f.css", false},
        {"frontend/dist/assets/index.a6808af9.js", false},
        {"frontend/dist/assets/nunito-v16-latin-regular.06f3af3f.woff2", false},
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

TEST(EmbeddedAssetTree, StylesheetIsOneMinifiedLine) {
    const auto* css =
        FindAssetEntry(EmbeddedAssetTree(), "frontend/dist/assets/index.029a0f7f.css");
    ASSERT_NE(css, nullptr);
    EXPECT_EQ(css->data.size(), 756u);
    EXPECT_EQ(css->data.find('\n'), css->data.size() - 1);
    EXPECT_TRUE(css->data.starts_with("html{background-color:#1b2636;"));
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
