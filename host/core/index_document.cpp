#include "host/core/index_document.h"

#include "host/core/url.h"

namespace zelnory {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool StartsWithTag(std::string_view text, std::string_view name) {
    if (text.size() < name.size() + 2 || text[0] != '<') return false;
    if (!EqualsIgnoringAsciiCase(text.substr(1, name.size()), name)) return false;
    const char after = text[name.size() + 1];
    return IsSpace(after) || after == '/' || after == '>';
}

// The end of a start tag whose "<" is at the front of text: the first ">" outside quoted
// attribute values. npos when the tag never ends.
std::size_t TagEnd(std::string_view text) {
    char quote = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // quotes open a value only after "="; elsewhere they are part of a name
            std::size_t j = i;
            while (j > 0 && IsSpace(text[j - 1]))
                --j;
            if (j > 0 && text[j - 1] == '=') quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Skips what the parser passes over before it opens head: a byte-order mark, white space,
// comments, the doctype and the html start tag. Returns the offset of the first thing that
// is none of these.
std::size_t SkipPrologue(std::string_view document) {
    std::size_t at = 0;
    if (document.starts_with("\xEF\xBB\xBF")) at = 3;
    while (at < document.size()) {
        const auto rest = document.substr(at);
        if (IsSpace(rest[0])) {
            ++at;
        } else if (rest.starts_with("<!--")) {
            const auto close = rest.find("-->", 4);
            if (close == std::string_view::npos) return at;
            at += close + 3;
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            const auto close = rest.find('>');
            if (close == std::string_view::npos) return at;
            at += close + 1;
        } else if (StartsWithTag(rest, "html")) {
            const auto end = TagEnd(rest);
            if (end == std::string_view::npos) return at;
            at += end;
        } else {
            return at;
        }
    }
    return at;
}

}  // namespace

std::string InsertPageScripts(std::string_view document, std::string_view bridge_src,
                              std::string_view runtime_src) {
    std::string scripts;
    scripts.append("<script src=\"").append(bridge_src).append("\"></script>");
    scripts.append("<script src=\"").append(runtime_src).append("\"></script>");

    auto at = SkipPrologue(document);
    if (StartsWithTag(document.substr(at), "head")) {
        if (const auto end = TagEnd(document.substr(at)); end != std::string_view::npos) {
            at += end;
        }
    }
    std::string result;
    result.reserve(document.size() + scripts.size());
    result.append(document.substr(0, at)).append(scripts).append(document.substr(at));
    return result;
}

}  // namespace zelnory
