#include "host/core/failed_load.h"

#include "host/core/ascii.h"

namespace zelnory {

std::string PercentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved =
            IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0f];
        }
    }
    return out;
}

std::string FailedLoadAddress(std::string_view origin, std::string_view address,
                              std::string_view reason) {
    return std::string{origin} + "/failed.html?address=" + PercentEncode(address) +
           "&reason=" + PercentEncode(reason);
}

std::string LauncherAddressWith(std::string_view origin, std::string_view address) {
    return std::string{origin} + "/#address=" + PercentEncode(address);
}

bool ShowsFailedLoadPage(std::string_view origin, std::string_view address) {
    if (address.find(':') == std::string_view::npos) return false;
    // the page origin's own pages are compiled in: when one fails, another would too
    if (address.size() >= origin.size() &&
        EqualsIgnoringAsciiCase(address.substr(0, origin.size()), origin)) {
        const auto rest = address.substr(origin.size());
        if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
            return false;
        }
    }
    return true;
}

}  // namespace zelnory
