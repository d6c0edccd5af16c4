#include "host/core/page_origin/index_document.h"

#include <gtest/gtest.h>

#include "tests/page_origin/html_tree.h"

namespace zelnory {
namespace {

using testing::DumpHtml;
using testing::FindElement;
using testing::HtmlNode;
using testing::ParseHtml;

// The served document must parse into the original tree with exactly two script elements
// added as the first children of head.
void ExpectScriptsFirstInHead(std::string_view original) {
    const auto served = InsertPageScripts(original, "/zelnory/bridge.js", "/zelnory/runtime.js");
    auto tree = ParseHtml(served);
    auto* head = const_cast<HtmlNode*>(FindElement(tree, "head"));
    ASSERT_NE(head, nullptr);
    ASSERT_GE(head->children.size(), 2u) << served;
    const std::string_view sources[] = {"/zelnory/bridge.js", "/zelnory/runtime.js"};
    for (int i = 0; i < 2; ++i) {
        const auto& script = head->children[i];
        EXPECT_EQ(script.name, "script") << served;
        ASSERT_EQ(script.attributes.size(), 1u) << served;
        EXPECT_EQ(script.attributes[0].first, "src");
        EXPECT_EQ(script.attributes[0].second, sources[i]);
        EXPECT_TRUE(script.children.empty());
    }
    head->children.erase(head->children.begin(), head->children.begin() + 2);
    EXPECT_EQ(DumpHtml(tree), DumpHtml(ParseHtml(original))) << served;
}

TEST(InsertPageScripts, ScriptsBecomeTheFirstChildrenOfHead) {
    const std::pair<std::string_view, std::string_view> documents[] = {
        {"launcher-like document",
         "<!DOCTYPE html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
         "    <title>Zelnory</title>\n  </head>\n  <body>\n    <div id=\"app\"></div>\n"
         "  </body>\n</html>\n"},
        {"head with attributes",
         "<!doctype html><html><head data-x=\"a>b\" id='h'><title>t</title>"},
        {"capital letters", "<!DOCTYPE HTML><HTML LANG=en><HEAD><TITLE>t</TITLE></HEAD><BODY>b"},
        {"self-closing head", "<!DOCTYPE html><head/><title>t</title>"},
        {"no head tag", "<!DOCTYPE html><html><title>t</title><p>hi"},
        {"no html or head tag", "<!DOCTYPE html><meta charset=utf-8><p>hi"},
        {"text first", "hello<head><title>late</title></head>"},
        {"body only", "<body><p>x</p></body>"},
        {"header is not head", "<header>top</header>"},
        {"comments and white space before head",
         "\xEF\xBB\xBF  <!-- a --><!DOCTYPE html>\n<!-- b -->\n<html>\n<!-- c "
         "-->\n<head>\n<title>t</title>"},
        {"processing instruction", "<?xml version=\"1.0\"?><html><head></head></html>"},
        {"empty document", ""},
        {"unterminated head tag", "<!DOCTYPE html><html><head"},
        // comments end where the tokenizer ends them
        {"empty comments", "<!--><!---><html><!-- a --!><head><title>t</title>"},
        {"empty comment before head", "<!--><head><title>t</title>"},
        {"empty comment of three dashes before head", "<!---><head><title>t</title>"},
        {"a comment that is not ended by a dash and bang", "<!---!> --><head><title>t</title>"},
        // a quote opens a value only where a value starts
        {"quote inside an unquoted value", "<html a=b='>'><head><title>t</title>"},
        {"quote inside an attribute name", "<head data-t'x=y>'><title>t</title>"},
        {"equals sign starting a name", "<html ='>'><title>t</title>"},
        {"slash inside an unquoted value", "<html a=b/'>'><head><title>t</title>"},
        {"value after a slash", "<head a/='>'><title>t</title>"},
        {"quoted values without spaces", "<html a='1'b=\"2\"c='>'><head><title>t</title>"},
    };
    for (const auto& [name, document] : documents) {
        SCOPED_TRACE(name);
        ExpectScriptsFirstInHead(document);
    }
}

TEST(InsertPageScripts, LeavesTheRestOfTheDocumentByteForByte) {
    const std::string_view document = "<html><head>\n<title>x</title></head><body>é</body></html>";
    EXPECT_EQ(InsertPageScripts(document, "/b.js", "/r.js"),
              "<html><head><script src=\"/b.js\"></script><script src=\"/r.js\"></script>\n"
              "<title>x</title></head><body>é</body></html>");
}

}  // namespace
}  // namespace zelnory
