#include "host/core/page_origin/failed_load.h"

#include "host/core/text/ascii.h"
#include "host/core/text/url.h"

namespace zelnory {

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
