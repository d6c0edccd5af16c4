#include "host/core/text/http_headers.h"

#include <algorithm>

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

bool IsHttpToken(std::string_view text) {
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return IsAsciiAlpha(c) || IsAsciiDigit(c) || kMarks.find(c) != std::string_view::npos;
    });
}

bool IsHttpFieldValue(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
    });
}

}  // namespace zelnory
