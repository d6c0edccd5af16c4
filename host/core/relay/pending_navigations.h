// The engine names no site on a login question from a site at an IPv6 address (its host and
// port come empty). The site is then taken from the navigations to such addresses still
// waiting for their answer, only when there is exactly one: a login is never bound to a site
// by a guess between two.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/core/relay/websocket_relay.h"

namespace zelnory {

struct PendingNavigation {
    WebOrigin origin;
    std::int64_t started_ms = 0;
};

struct PendingNavigations {
    std::vector<PendingNavigation> entries;
};

// A navigation that waits longer than this no longer counts: its answer was lost to an error.
inline constexpr std::int64_t kPendingNavigationMs = 30'000;

bool IsIpv6Literal(const WebOrigin& origin);

// A page or frame is being loaded from `origin` (kept only for an IPv6 literal).
void NavigationStarted(PendingNavigations& pending, const WebOrigin& origin, std::int64_t now_ms);

// A response came for a page or frame of `origin`: one of its navigations is answered.
void NavigationAnswered(PendingNavigations& pending, const WebOrigin& origin);

// The one site that a navigation still waits on, if exactly one.
std::optional<WebOrigin> OnlyPendingSite(const PendingNavigations& pending, std::int64_t now_ms);

}  // namespace zelnory
