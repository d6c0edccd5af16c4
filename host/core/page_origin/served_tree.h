// The asset tree below the page origin's root as the handler serves it: every file's answers
// made once, found by a request's path without a copy of it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/page_origin/asset_tree.h"
#include "host/core/page_origin/file_answers.h"

namespace zelnory {

struct ServedEntry {
    bool is_folder = false;
    // A file's answers; for a folder, those of its index.html, when it has one.
    std::optional<FileAnswers> file;
};

struct ServedTree {
    // By path below the root without a leading "/": "" is the root folder itself.
    std::map<std::string, ServedEntry, std::less<>> entries;
};

// `root` is the folder of the tree that requests address ("" is the tree's top).
ServedTree MakeServedTree(const AssetTree& tree, std::string_view root);

// The entry a request's percent-decoded path names, with empty, "." and ".." segments taken
// as a file server takes them and never above the root; null when there is none.
const ServedEntry* FindServedEntry(const ServedTree& tree, std::string_view request_path);

}  // namespace zelnory
