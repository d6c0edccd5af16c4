// What a page's request for a new window becomes: the program has one window, so an address
// the page opens elsewhere goes to the user's browser, if it is one a browser should open.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

enum class OutsideLinkVerdict {
    Open,    // an http or https address: the user's default browser opens it
    Wait,    // no address yet ("", "about:blank"): the page sets it on the window it got
    Refuse,  // anything else; the reason says why
};

struct OutsideLinkJudgement {
    OutsideLinkVerdict verdict = OutsideLinkVerdict::Refuse;
    std::string reason;  // for Refuse: "only http and https addresses are opened, not file:"
};

OutsideLinkJudgement JudgeOutsideLink(std::string_view address);

// How long, and how many at once, windows without an address are held for their address.
inline constexpr int kOutsideLinkWaitSeconds = 10;
inline constexpr int kOutsideLinkWaitingMax = 4;

}  // namespace zelnory
