#include "host/core/page_origin/outside_links.h"

#include "host/core/text/ascii.h"
#include "host/core/text/url.h"

namespace zelnory {

OutsideLinkJudgement JudgeOutsideLink(std::string_view address) {
    if (address.empty() || EqualsIgnoringAsciiCase(address, "about:blank")) {
        return {.verdict = OutsideLinkVerdict::Wait, .reason = {}};
    }
    // the scheme first: a javascript: address need not be a well-formed URL to be refused
    const auto colon = address.find(':');
    const auto scheme = AsciiLower(address.substr(0, colon == std::string_view::npos ? 0 : colon));
    if (scheme != "http" && scheme != "https") {
        return {.verdict = OutsideLinkVerdict::Refuse,
                .reason = scheme.empty()
                              ? "the address has no scheme"
                              : "only http and https addresses are opened, not " + scheme + ":"};
    }
    const auto url = ParseUrlView(address);
    if (!url) return {.verdict = OutsideLinkVerdict::Refuse, .reason = url.error().message};
    if (!url->has_authority || url->host.empty()) {
        return {.verdict = OutsideLinkVerdict::Refuse, .reason = "the address names no host"};
    }
    return {.verdict = OutsideLinkVerdict::Open, .reason = {}};
}

}  // namespace zelnory
