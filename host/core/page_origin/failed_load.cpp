#include "host/core/page_origin/failed_load.h"

#include <utility>

#include "host/core/text/ascii.h"
#include "host/core/text/url.h"

namespace zelnory {

std::string FailedLoadAddress(std::string_view origin, std::string_view address,
                              std::string_view reason) {
    return std::string{origin} + "/failed.html?address=" + PercentEncode(address) +
           "&reason=" + PercentEncode(reason);
}

std::string StoppedPageAddress(std::string_view origin, std::string_view address,
                               std::string_view reason) {
    return std::string{origin} + "/failed.html?stopped&address=" + PercentEncode(address) +
           "&reason=" + PercentEncode(reason);
}

std::optional<std::string> TriedAddressOf(std::string_view origin, std::string_view address) {
    const auto page = std::string{origin} + "/failed.html?";
    if (address.size() < page.size() ||
        !EqualsIgnoringAsciiCase(address.substr(0, page.size()), page)) {
        return std::nullopt;
    }
    auto query = address.substr(page.size());
    query = query.substr(0, query.find('#'));
    // the parameters the page itself reads: "stopped", "address", "reason"
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto parameter = query.substr(0, end);
        if (parameter.starts_with("address=")) {
            auto decoded = PercentDecode(parameter.substr(8));
            if (!decoded) return std::nullopt;
            return std::move(*decoded);
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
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
