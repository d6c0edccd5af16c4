// Puts the shell's two page scripts at the very start of an HTML document's head.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

// Inserts `<script src="bridge"></script><script src="runtime"></script>` so that an HTML5
// parser makes them the first two children of head, ahead of the document's own head
// content: right after the head start tag when the document has one before any content,
// otherwise where the parser would open the implied head. The rest of the document is left
// byte for byte as it was.
std::string InsertPageScripts(std::string_view document, std::string_view bridge_src,
                              std::string_view runtime_src);

}  // namespace zelnory
