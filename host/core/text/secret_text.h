// Secrets (passwords, the Authorization values made from them) are wiped before their memory
// is let go of, so that no copy lingers in the heap.
#pragma once

#include <string>

namespace zelnory {

// Overwrites the text's whole buffer, then empties it.
void WipeText(std::string& text);

}  // namespace zelnory
