// Text placed inside a script as a string literal, whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

// The text between `quote` characters, with the quote, backslashes, line terminators,
// control characters and "<" escaped, so that it can end neither the string nor a script
// element around it.
std::string ScriptStringLiteral(std::string_view text, char quote = '"');

}  // namespace zelnory
