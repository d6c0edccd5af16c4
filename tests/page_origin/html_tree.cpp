#include "tests/page_origin/html_tree.h"

#include <gumbo.h>

namespace zelnory::testing {
namespace {

HtmlNode Convert(const GumboNode* node) {
    HtmlNode converted;
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            converted.kind = HtmlNode::Kind::kDocument;
            if (node->v.document.has_doctype) converted.name = node->v.document.name;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            converted.kind = HtmlNode::Kind::kElement;
            const auto& element = node->v.element;
            converted.name =
                element.tag == GUMBO_TAG_UNKNOWN
                    ? std::string(element.original_tag.data, element.original_tag.length)
                    : gumbo_normalized_tagname(element.tag);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute =
                    static_cast<const GumboAttribute*>(element.attributes.data[i]);
                converted.attributes.emplace_back(attribute->name, attribute->value);
            }
            break;
        }
        case GUMBO_NODE_COMMENT:
            converted.kind = HtmlNode::Kind::kComment;
            converted.text = node->v.text.text;
            return converted;
        default:
            converted.kind = HtmlNode::Kind::kText;
            converted.text = node->v.text.text;
            return converted;
    }
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        converted.children.push_back(Convert(static_cast<const GumboNode*>(children.data[i])));
    }
    return converted;
}

void Dump(const HtmlNode& node, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    switch (node.kind) {
        case HtmlNode::Kind::kDocument:
            out += "#document " + node.name;
            break;
        case HtmlNode::Kind::kElement:
            out += '<';
            out += node.name;
            for (const auto& [name, value] : node.attributes) {
                out += ' ';
                out += name;
                out += "=\"";
                out += value;
                out += '"';
            }
            out += ">";
            break;
        case HtmlNode::Kind::kText:
            out += "\"" + node.text + "\"";
            break;
        case HtmlNode::Kind::kComment:
            out += "<!--" + node.text + "-->";
            break;
    }
    out += "\n";
    for (const auto& child : node.children)
        Dump(child, depth + 1, out);
}

}  // namespace

HtmlNode ParseHtml(std::string_view document) {
    // a browser's decoder drops the byte-order mark before the parser sees the text
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, document.data(), document.size());
    auto tree = Convert(output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return tree;
}

std::string DumpHtml(const HtmlNode& node) {
    std::string out;
    Dump(node, 0, out);
    return out;
}

const HtmlNode* FindElement(const HtmlNode& node, std::string_view name) {
    if (node.kind == HtmlNode::Kind::kElement && node.name == name) return &node;
    for (const auto& child : node.children) {
        if (const auto* found = FindElement(child, name)) return found;
    }
    return nullptr;
}

}  // namespace zelnory::testing
