// A document tree as an HTML5 parser builds it, for comparing served documents.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelnory::testing {

struct HtmlNode {
    enum class Kind { kDocument, kElement, kText, kComment } kind = Kind::kDocument;
    std::string name;  // tag name of an element, or the doctype name of the document
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<HtmlNode> children;
};

HtmlNode ParseHtml(std::string_view document);

// One line per node, indented by depth: a readable form for comparisons.
std::string DumpHtml(const HtmlNode& node);

// The first element of that name, depth first; nullptr when there is none.
const HtmlNode* FindElement(const HtmlNode& node, std::string_view name);

}  // namespace zelnory::testing
