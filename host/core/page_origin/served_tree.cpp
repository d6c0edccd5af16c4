#include "host/core/page_origin/served_tree.h"

#include <vector>

namespace zelnory {
namespace {

// Leading "/" removed; empty and "." segments dropped, ".." takes the segment before it
// (never more than there is), so the result always stays inside the tree root.
std::string CleanTreePath(std::string_view path) {
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    std::string cleaned;
    for (const auto& segment : segments) {
        if (!cleaned.empty()) cleaned += '/';
        cleaned += segment;
    }
    return cleaned;
}

// The cleaned path as a piece of the request's own when cleaning would only take off the
// slashes at its ends, as for every path a page asks for; nullopt when it has to be rebuilt.
std::optional<std::string_view> CleanAlready(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return path;
    for (auto rest = path;;) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        if (slash == std::string_view::npos) return path;
        rest.remove_prefix(slash + 1);
    }
}

std::string IndexKey(std::string_view folder) {
    return folder.empty() ? std::string{"index.html"} : std::string{folder} + "/index.html";
}

}  // namespace

ServedTree MakeServedTree(const AssetTree& tree, std::string_view root) {
    ServedTree served;
    // The top folder is no entry of the tree, yet a tree root and a request for "/" name it.
    if (root.empty()) served.entries.emplace("", ServedEntry{.is_folder = true, .file = {}});
    const auto below = std::string{root} + "/";
    for (const auto& entry : tree.entries) {
        std::string_view key = entry.path;
        if (root.empty()) {
            if (key.empty()) continue;
        } else if (key == root) {
            key = {};
        } else if (key.starts_with(below) && key.size() > below.size()) {
            key.remove_prefix(below.size());
        } else {
            continue;  // no request reaches above the root
        }
        if (served.entries.contains(key)) continue;  // the first of equal paths is the one found
        ServedEntry served_entry{.is_folder = entry.is_folder, .file = {}};
        if (!entry.is_folder) served_entry.file = MakeFileAnswers(entry.path, entry.data);
        served.entries.emplace(std::string{key}, std::move(served_entry));
    }
    for (auto& [key, entry] : served.entries) {
        if (!entry.is_folder) continue;
        const auto index = served.entries.find(IndexKey(key));
        if (index != served.entries.end() && !index->second.is_folder) {
            entry.file = index->second.file;
        }
    }
    return served;
}

const ServedEntry* FindServedEntry(const ServedTree& tree, std::string_view request_path) {
    std::string rebuilt;
    auto key = CleanAlready(request_path);
    if (!key) {
        rebuilt = CleanTreePath(request_path);
        key = rebuilt;
    }
    const auto found = tree.entries.find(*key);
    return found == tree.entries.end() ? nullptr : &found->second;
}

}  // namespace zelnory
