#include "host/core/page_origin/served_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace zelnory {
namespace {

// What a request found: "-" for nothing, "folder" or "folder:<its index's bytes>", or the
// file's bytes.
std::string Found(const ServedTree& tree, std::string_view path) {
    const auto* entry = FindServedEntry(tree, path);
    if (!entry) return "-";
    std::string bytes = entry->file ? std::string{entry->file->whole.body} : "";
    if (!entry->is_folder) return bytes;
    return entry->file ? "folder:" + bytes : "folder";
}

// Paths a page asks for are found as pieces of the request's own path; every other spelling
// is cleaned first. Both must find what a file server finds, and nothing above the root.
TEST(FindServedEntry, FindsWhatAFileServerFinds) {
    const AssetEntry entries[] = {
        {"outside.txt", false, "outside"},
        {"site", true, {}},
        {"site/index.html", false, "<p>top</p>"},
        {"site/a", true, {}},
        {"site/a/b.css", false, "b{}"},
        {"site/a/index.html", false, "<p>a</p>"},
        {"site/a/b.css", false, "the second entry of a path is never found"},
        {"site/empty", true, {}},
        {"site/odd", true, {}},
        {"site/odd/index.html", true, {}},  // a folder by that name is no index document
        {"site/", false, "a name that no request can spell"},
    };
    const auto tree = MakeServedTree(AssetTree{entries}, "site");
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/", "folder:<p>top</p>"},
        {"", "folder:<p>top</p>"},
        {"//", "folder:<p>top</p>"},
        {"/.", "folder:<p>top</p>"},
        {"/..", "folder:<p>top</p>"},
        {"/a/..", "folder:<p>top</p>"},
        {"/index.html", "<p>top</p>"},
        {"/a", "folder:<p>a</p>"},
        {"/a/", "folder:<p>a</p>"},
        {"/a/b.css", "b{}"},
        {"a/b.css", "b{}"},
        {"/a/b.css/", "b{}"},  // the handler tells the slash apart
        {"//a///b.css", "b{}"},
        {"/a/./b.css", "b{}"},
        {"/a/../a/b.css", "b{}"},
        {"/../../a/b.css", "b{}"},
        {"/x/../a/b.css", "b{}"},
        {"/a/b.css/.", "b{}"},
        {"/empty/", "folder"},
        {"/odd/", "folder"},
        {"/odd/index.html", "folder"},
        {"/A/b.css", "-"},
        {"/a/b.cs", "-"},
        {"/a/b.css.", "-"},
        {"/outside.txt", "-"},
        {"/../outside.txt", "-"},
        {"/site/index.html", "-"},
        {"/a\\b.css", "-"},
        {"/.../a/b.css", "-"},
    };
    for (const auto& [path, found] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Found(tree, path), found);
    }
}

TEST(FindServedEntry, TheTopOfTheTreeIsAFolderWithoutAnEntry) {
    const AssetEntry entries[] = {
        {"", false, "an empty name is no file"},
        {"index.html", false, "<p>top</p>"},
        {"docs", true, {}},
        {"docs/notes.txt", false, "notes"},
    };
    const auto tree = MakeServedTree(AssetTree{entries}, "");
    EXPECT_EQ(Found(tree, "/"), "folder:<p>top</p>");
    EXPECT_EQ(Found(tree, "/index.html"), "<p>top</p>");
    EXPECT_EQ(Found(tree, "/docs/"), "folder");
    EXPECT_EQ(Found(tree, "/docs/notes.txt"), "notes");

    // a root without a folder entry of its own is found by no request; its files are
    const AssetEntry nested[] = {{"site/x.txt", false, "x"}};
    const auto unlisted = MakeServedTree(AssetTree{nested}, "site");
    EXPECT_EQ(Found(unlisted, "/"), "-");
    EXPECT_EQ(Found(unlisted, "/x.txt"), "x");
}

// Each file is answered from the handler's own copy, made once: the tree may go, and every
// spelling of a path gets the very same bytes.
TEST(MakeServedTree, KeepsOneCopyOfEachFile) {
    std::string css = "b{}";
    std::string index = "<p>a</p>";
    const AssetEntry entries[] = {
        {"a", true, {}},
        {"a/b.css", false, css},
        {"a/index.html", false, index},
    };
    const auto tree = MakeServedTree(AssetTree{entries}, "");
    css.assign(css.size(), '-');
    index.assign(index.size(), '-');

    const auto* file = FindServedEntry(tree, "/a/b.css");
    ASSERT_TRUE(file && file->file);
    EXPECT_EQ(file->file->whole.body, "b{}");
    for (const auto* spelling : {"a/b.css", "/a/./b.css", "//a/b.css", "/a/../a/b.css"}) {
        const auto* again = FindServedEntry(tree, spelling);
        ASSERT_TRUE(again && again->file) << spelling;
        EXPECT_EQ(again->file->whole.body.data(), file->file->whole.body.data()) << spelling;
    }
    const auto* folder = FindServedEntry(tree, "/a/");
    const auto* document = FindServedEntry(tree, "/a/index.html");
    ASSERT_TRUE(folder && folder->file && document && document->file);
    EXPECT_EQ(folder->file->whole.body, "<p>a</p>");
    EXPECT_EQ(folder->file->document.body.data(), document->file->document.body.data());
}

}  // namespace
}  // namespace zelnory
