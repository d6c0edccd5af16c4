#include "host/core/page_origin/asset_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelnory {
namespace {

std::vector<AssetEntry> Files(std::initializer_list<std::string_view> paths) {
    std::vector<AssetEntry> entries;
    for (const auto path : paths)
        entries.push_back({path, false, "x"});
    return entries;
}

TEST(LocateTreeRoot, FindsTheFolderOfTheIndexDocument) {
    struct Case {
        std::string_view name;
        std::vector<AssetEntry> entries;
        std::string_view root;
    };
    const Case cases[] = {
        {"index at the top", Files({"a/index.html", "index.html"}), ""},
        {"nested only", Files({"frontend/dist/assets/x.css", "frontend/dist/index.html"}),
         "frontend/dist"},
        {"the shortest path wins", Files({"a/b/c/index.html", "z/index.html", "a/b/index.html"}),
         "z"},
        // equally short: the first met walking each folder in lexical order ("a" before "a-b",
        // although "a-b/..." sorts before "a/..." as plain text), whatever the table's order
        {"first among equals", Files({"a-b/index.html", "a/y/index.html", "a/x/index.html"}),
         "a/x"},
        // any name that ends in index.html counts
        {"suffix match", Files({"docs/myindex.html", "long/path/index.html"}), "docs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = LocateTreeRoot(AssetTree{c.entries});
        ASSERT_TRUE(root.has_value()) << root.error().message;
        EXPECT_EQ(*root, c.root);
    }
}

TEST(LocateTreeRoot, FailsWithoutAnIndexDocument) {
    std::vector<AssetEntry> entries = Files({"frontend/dist/assets/x.css", "readme.txt"});
    entries.push_back({"index.html", true, {}});  // a folder is not a document
    const auto root = LocateTreeRoot(AssetTree{entries});
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error().message, "no index.html found in the embedded asset tree");
    EXPECT_FALSE(LocateTreeRoot(AssetTree{}).has_value());
}

}  // namespace
}  // namespace zelnory
