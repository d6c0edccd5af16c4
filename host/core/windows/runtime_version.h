// The WebView2 runtime's version record: parsing, ordering and text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zelnory {

struct RuntimeVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t build = 0;
    std::string channel;  // empty for the stable runtime
};

// Anything installed below this counts as not installed; also the environment's
// target-compatible browser version.
inline constexpr std::string_view kRuntimeDiscoveryFloor = "86.0.616.0";
// The lowest runtime that lets start-up continue.
inline constexpr std::string_view kMinimumRuntimeVersion = "94.0.992.31";
// Runtime features used only from these versions on.
inline constexpr std::string_view kSwipeNavigationThreshold = "94.0.992.31";
inline constexpr std::string_view kAdditionalObjectsThreshold = "113.0.1774.30";

// "94.0.992.31 beta": up to four dotted numbers, then optionally one space and a label.
Result<RuntimeVersion> ParseRuntimeVersion(std::string_view text);

// The feature thresholds, parsed once from their texts above (which always parse).
inline const RuntimeVersion kSwipeNavigationVersion =
    *ParseRuntimeVersion(kSwipeNavigationThreshold);
inline const RuntimeVersion kAdditionalObjectsVersion =
    *ParseRuntimeVersion(kAdditionalObjectsThreshold);

// -1, 0 or +1; the channel label never takes part.
int CompareRuntimeVersions(const RuntimeVersion& a, const RuntimeVersion& b);

// "94.0.992.31", or "94.0.992.31 beta" when there is a label.
std::string RuntimeVersionText(const RuntimeVersion& version);

// False when either text does not parse.
bool RuntimeAtLeast(std::string_view installed_text, std::string_view threshold);
bool RuntimeAtLeast(const RuntimeVersion& installed, std::string_view threshold);
// False when nothing is installed.
bool RuntimeAtLeast(const std::optional<RuntimeVersion>& installed,
                    const RuntimeVersion& threshold);

}  // namespace zelnory
