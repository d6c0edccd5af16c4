#include "host/core/text/script_string.h"

#include "host/core/text/hex.h"

namespace zelnory {

std::string ScriptStringLiteral(std::string_view text, char quote) {
    std::string literal(1, quote);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == quote || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (c == '\n') {
            literal += "\\n";
        } else if (c == '\r') {
            literal += "\\r";
        } else if (c == '<' || static_cast<unsigned char>(c) < 0x20) {
            literal += "\\x" + HexDigits(static_cast<unsigned char>(c), 2);
        } else if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 end a line inside older engines' string literals
            literal += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            literal += c;
        }
    }
    literal += quote;
    return literal;
}

}  // namespace zelnory
