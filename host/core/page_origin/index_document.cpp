#include "host/core/page_origin/index_document.h"

#include "host/core/text/ascii.h"

namespace zelnory {
namespace {

bool StartsWithTag(std::string_view text, std::string_view name) {
    if (text.size() < name.size() + 2 || text[0] != '<') return false;
    if (!EqualsIgnoringAsciiCase(text.substr(1, name.size()), name)) return false;
    const char after = text[name.size() + 1];
    return IsHtmlSpace(after) || after == '/' || after == '>';
}

// The end of a start tag whose "<" is at the front of text, read with the states of an
// HTML5 tokenizer: a quote opens a value only where a value starts; inside names and
// unquoted values quotes are plain characters. npos when the tag never ends.
std::size_t TagEnd(std::string_view text) {
    enum class State {
        TagName,
        BeforeAttributeName,
        AttributeName,
        AfterAttributeName,
        BeforeValue,
        QuotedValue,
        UnquotedValue,
        AfterQuotedValue,
        SelfClosing,
    };
    State state = State::TagName;
    char quote = 0;
    std::size_t i = 1;
    while (i < text.size()) {
        const char c = text[i];
        bool reconsume = false;
        switch (state) {
            case State::TagName:
                if (c == '>') return i + 1;
                if (IsHtmlSpace(c)) state = State::BeforeAttributeName;
                if (c == '/') state = State::SelfClosing;
                break;
            case State::BeforeAttributeName:
                if (c == '/' || c == '>') {
                    state = State::AfterAttributeName;
                    reconsume = true;
                } else if (!IsHtmlSpace(c)) {
                    state = State::AttributeName;  // "=" here starts a name of its own
                }
                break;
            case State::AttributeName:
                if (IsHtmlSpace(c) || c == '/' || c == '>') {
                    state = State::AfterAttributeName;
                    reconsume = !IsHtmlSpace(c);
                } else if (c == '=') {
                    state = State::BeforeValue;
                }
                break;
            case State::AfterAttributeName:
                if (c == '>') return i + 1;
                if (c == '/') {
                    state = State::SelfClosing;
                } else if (c == '=') {
                    state = State::BeforeValue;
                } else if (!IsHtmlSpace(c)) {
                    state = State::AttributeName;
                }
                break;
            case State::BeforeValue:
                if (c == '>') return i + 1;
                if (c == '"' || c == '\'') {
                    quote = c;
                    state = State::QuotedValue;
                } else if (!IsHtmlSpace(c)) {
                    state = State::UnquotedValue;
                }
                break;
            case State::QuotedValue:
                if (c == quote) state = State::AfterQuotedValue;
                break;
            case State::UnquotedValue:
                if (c == '>') return i + 1;
                if (IsHtmlSpace(c)) state = State::BeforeAttributeName;
                break;
            case State::AfterQuotedValue:
            case State::SelfClosing:
                if (c == '>') return i + 1;
                if (state == State::AfterQuotedValue && c == '/') {
                    state = State::SelfClosing;
                } else {
                    state = State::BeforeAttributeName;
                    reconsume = !IsHtmlSpace(c);
                }
                break;
        }
        if (!reconsume) ++i;
    }
    return std::string_view::npos;
}

// The end of a comment whose "<!--" is at the front of text: "<!-->" and "<!--->" are whole
// comments, otherwise the first "-->" or "--!>" after the opening ends it. npos when the
// comment never ends.
std::size_t CommentEnd(std::string_view text) {
    if (text.starts_with("<!-->")) return 5;
    if (text.starts_with("<!--->")) return 6;
    const auto dashes = text.find("-->", 4);
    const auto bang = text.find("--!>", 4);
    if (dashes == std::string_view::npos && bang == std::string_view::npos) {
        return std::string_view::npos;
    }
    return dashes < bang ? dashes + 3 : bang + 4;
}

// Skips what the parser passes over before it opens head: a byte-order mark, white space,
// comments, the doctype and the html start tag. Returns the offset of the first thing that
// is none of these.
std::size_t SkipPrologue(std::string_view document) {
    std::size_t at = 0;
    if (document.starts_with("\xEF\xBB\xBF")) at = 3;
    while (at < document.size()) {
        const auto rest = document.substr(at);
        if (IsHtmlSpace(rest[0])) {
            ++at;
        } else if (rest.starts_with("<!--")) {
            const auto end = CommentEnd(rest);
            if (end == std::string_view::npos) return at;
            at += end;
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
