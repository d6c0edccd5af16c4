// The two scripts put into arbitrary documents: the document is otherwise left byte for
// byte as it was, and an HTML5 parser makes the scripts the first two children of head.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/page_origin/index_document.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/page_origin/html_tree.h"

using namespace zelnory;
using zelnory::testing::HtmlNode;

namespace {

constexpr std::string_view kBridge = "/zelnory/bridge.js";
constexpr std::string_view kRuntime = "/zelnory/runtime.js";

bool IsScript(const HtmlNode& node, std::string_view src) {
    if (node.kind != HtmlNode::Kind::kElement || node.name != "script") return false;
    for (const auto& [name, value] : node.attributes) {
        if (name == "src") return value == src;
    }
    return false;
}

// Elements in document order, html and head left out, until `limit` are found.
void CollectElements(const HtmlNode& node, const HtmlNode* parent,
                     std::vector<std::pair<const HtmlNode*, const HtmlNode*>>& found,
                     std::size_t limit) {
    if (found.size() >= limit) return;
    if (node.kind == HtmlNode::Kind::kElement && node.name != "html" && node.name != "head") {
        found.emplace_back(&node, parent);
    }
    for (const auto& child : node.children)
        CollectElements(child, &node, found, limit);
}

// The output is the input with the snippet at one place: the parts before and after match.
bool IsInsertion(std::string_view output, std::string_view input, std::string_view snippet) {
    if (output.size() != input.size() + snippet.size()) return false;
    std::size_t prefix = 0;
    while (prefix < input.size() && output[prefix] == input[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < input.size() &&
           output[output.size() - 1 - suffix] == input[input.size() - 1 - suffix])
        ++suffix;
    for (std::size_t at = input.size() - std::min(suffix, input.size()); at <= prefix; ++at) {
        if (output.substr(at, snippet.size()) == snippet) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const std::string snippet = "<script src=\"" + std::string(kBridge) +
                                "\"></script><script src=\"" + std::string(kRuntime) +
                                "\"></script>";
    const auto output = InsertPageScripts(document, kBridge, kRuntime);
    FUZZ_CHECK(IsInsertion(output, document, snippet), "not a plain insertion:\n%s",
               output.c_str());

    // The scripts are the first elements the parser makes after html and head, inside head:
    // nothing of the page's own runs or renders before them. Comments may come first.
    const auto tree = zelnory::testing::ParseHtml(output);
    std::vector<std::pair<const HtmlNode*, const HtmlNode*>> elements;  // element, parent
    CollectElements(tree, nullptr, elements, 3);
    FUZZ_CHECK(elements.size() >= 2 && IsScript(*elements[0].first, kBridge) &&
                   IsScript(*elements[1].first, kRuntime) && elements[0].second &&
                   elements[0].second->name == "head" && elements[1].second == elements[0].second,
               "head does not start with the two scripts:\n%s",
               zelnory::testing::DumpHtml(tree).c_str());
    return 0;
}
