// The read-only tree of front-end files compiled into the executable.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zelnory {

// Paths are relative, "/"-separated and compared case-sensitively; folders are entries of
// their own and carry no data.
struct AssetEntry {
    std::string_view path;
    bool is_folder = false;
    std::string_view data;
};

struct AssetTree {
    std::span<const AssetEntry> entries;
};

// The tree generated from frontend/dist by the build (defined in the zelnory_assets library).
const AssetTree& EmbeddedAssetTree();

// "" is the tree's top folder.
const AssetEntry* FindAssetEntry(const AssetTree& tree, std::string_view path);

// The folder that holds the index document: the top folder when it has an index.html,
// otherwise the shortest path ending in "index.html" in walk order. "" names the top.
Result<std::string> LocateTreeRoot(const AssetTree& tree);

}  // namespace zelnory
