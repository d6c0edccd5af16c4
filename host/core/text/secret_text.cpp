#include "host/core/text/secret_text.h"

namespace zelnory {

void WipeText(std::string& text) {
    text.resize(text.capacity());
    // through a volatile pointer: the stores are not dropped as dead before the memory goes
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

}  // namespace zelnory
