#include "host/core/page_origin/asset_tree.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zelnory {
namespace {

// Depth-first walk order with each folder's names in lexical order: compare the paths
// segment by segment, so "a/x/index.html" is met before "a-b/index.html".
bool WalkOrderLess(std::string_view a, std::string_view b) {
    while (true) {
        const auto a_end = a.find('/');
        const auto b_end = b.find('/');
        const auto a_segment = a.substr(0, a_end);
        const auto b_segment = b.substr(0, b_end);
        if (a_segment != b_segment) return a_segment < b_segment;
        if (a_end == std::string_view::npos || b_end == std::string_view::npos) {
            return a_end == std::string_view::npos && b_end != std::string_view::npos;
        }
        a.remove_prefix(a_end + 1);
        b.remove_prefix(b_end + 1);
    }
}

std::string_view FolderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

}  // namespace

const AssetEntry* FindAssetEntry(const AssetTree& tree, std::string_view path) {
    // The top folder is no entry of the tree, yet a tree root and a request for "/" name it.
    static constexpr AssetEntry kTopFolder{.path = {}, .is_folder = true, .data = {}};
    if (path.empty()) return &kTopFolder;
    for (const auto& entry : tree.entries) {
        if (entry.path == path) return &entry;
    }
    return nullptr;
}

Result<std::string> LocateTreeRoot(const AssetTree& tree) {
    if (const auto* top = FindAssetEntry(tree, "index.html"); top && !top->is_folder) {
        return std::string{};
    }
    std::vector<std::string_view> candidates;
    for (const auto& entry : tree.entries) {
        if (!entry.is_folder && entry.path.ends_with("index.html")) {
            candidates.push_back(entry.path);
        }
    }
    if (candidates.empty()) {
        return Fail("no index.html found in the embedded asset tree");
    }
    std::ranges::sort(candidates, WalkOrderLess);
    // stable: among equally short paths the first one met in walk order wins
    const auto best = std::ranges::min_element(
        candidates, [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
    return std::string{FolderOf(*best)};
}

}  // namespace zelnory
