// Text a server or a token chose (a login's realm, a certificate's names, a token's label), made
// fit to be shown inside a sentence of the program's own: it can neither start a line of its
// own, nor turn the sentence around, nor run on without end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelnory {

// Valid UTF-8 (each byte of a broken sequence becomes U+FFFD); line ends, tabs and the
// separators of lines and paragraphs become spaces; other control characters and the marks
// that reorder text (bidirectional embeddings, overrides and isolates) become U+FFFD; past
// `limit` characters, what is left becomes one "…".
std::string DisplayText(std::string_view text, std::size_t limit = 200);

}  // namespace zelnory
