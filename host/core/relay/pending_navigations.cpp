/*
 * Keeps a bounded list of recent loads from IPv6 sites, oldest first: a started load adds an
 * entry, an answer removes one, and a login question that names no site is matched against what is
 * left.
 */
#include "host/core/relay/pending_navigations.h"

#include <algorithm>

namespace zelnory {
namespace {

constexpr std::size_t kPendingLimit = 16;

}  // namespace

bool IsIpv6Literal(const WebOrigin& origin) {
    return origin.host.find(':') != std::string::npos;
}

void NavigationStarted(PendingNavigations& pending, const WebOrigin& origin, std::int64_t now_ms) {
    if (!IsRelayableOrigin(origin) || !IsIpv6Literal(origin)) return;
    std::erase_if(pending.entries, [&](const PendingNavigation& entry) {
        return now_ms - entry.started_ms > kPendingNavigationMs;
    });
    // Entries are appended, so the front one is the oldest; it gives way even if still waiting.
    if (pending.entries.size() >= kPendingLimit) pending.entries.erase(pending.entries.begin());
    pending.entries.push_back({origin, now_ms});
}

void NavigationAnswered(PendingNavigations& pending, const WebOrigin& origin) {
    const auto found = std::ranges::find_if(pending.entries, [&](const PendingNavigation& entry) {
        // Two loads of one site leave two entries, and one answer removes only the older.
        return SameOrigin(entry.origin, origin);
    });
    if (found != pending.entries.end()) pending.entries.erase(found);
}

std::optional<WebOrigin> OnlyPendingSite(const PendingNavigations& pending, std::int64_t now_ms) {
    const WebOrigin* only = nullptr;
    for (const auto& entry : pending.entries) {
        // Stale entries are erased only when another navigation is recorded, so they are skipped
        // here too; one aged exactly 30000 ms still counts.
        if (now_ms - entry.started_ms > kPendingNavigationMs) continue;
        if (only && !SameOrigin(*only, entry.origin)) return std::nullopt;
        only = &entry.origin;
    }
    if (!only) return std::nullopt;
    return *only;
}

}  // namespace zelnory
