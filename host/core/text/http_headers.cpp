#include "host/core/text/http_headers.h"

#include "host/core/text/ascii.h"

namespace zelnory {

std::string CanonicalHeaderName(std::string_view name) {
    std::string canonical{name};
    bool upper = true;
    for (char& c : canonical) {
        c = upper ? AsciiUpper(c) : AsciiLower(c);
        upper = c == '-';
    }
    return canonical;
}

std::string JoinHeaderValues(const std::vector<std::string>& values) {
    std::string joined;
    for (const auto& value : values) {
        if (!joined.empty()) joined += ',';
        joined += value;
    }
    return joined;
}

}  // namespace zelnory
