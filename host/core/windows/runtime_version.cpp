#include "host/core/windows/runtime_version.h"

#include "host/core/text/decimal.h"

#include <array>
#include <cstddef>
#include <optional>

namespace zelnory {

Result<RuntimeVersion> ParseRuntimeVersion(std::string_view text) {
    auto invalid = [&] { return Fail("invalid runtime version \"" + std::string(text) + "\""); };

    // A leading space does not split: the space stays in the number part and spoils it.
    std::string_view numbers = text;
    std::string_view label;
    if (const std::size_t space = text.find(' '); space != std::string_view::npos && space != 0) {
        numbers = text.substr(0, space);
        label = text.substr(space + 1);
    }

    std::array<int32_t, 4> pieces{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        if (count == pieces.size()) return invalid();
        const std::size_t dot = numbers.find('.', start);
        const auto piece = ParseSignedDecimal(numbers.substr(start, dot - start));
        if (!piece) return invalid();
        pieces[count++] = *piece;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return RuntimeVersion{pieces[0], pieces[1], pieces[2], pieces[3], std::string(label)};
}

int CompareRuntimeVersions(const RuntimeVersion& a, const RuntimeVersion& b) {
    const std::array<int32_t, 4> left{a.major, a.minor, a.patch, a.build};
    const std::array<int32_t, 4> right{b.major, b.minor, b.patch, b.build};
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

std::string RuntimeVersionText(const RuntimeVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch) + "." + std::to_string(version.build);
    if (!version.channel.empty()) text += " " + version.channel;
    return text;
}

bool RuntimeAtLeast(const RuntimeVersion& installed, std::string_view threshold) {
    const auto minimum = ParseRuntimeVersion(threshold);
    return minimum && CompareRuntimeVersions(installed, *minimum) >= 0;
}

bool RuntimeAtLeast(const std::optional<RuntimeVersion>& installed,
                    const RuntimeVersion& threshold) {
    return installed && CompareRuntimeVersions(*installed, threshold) >= 0;
}

bool RuntimeAtLeast(std::string_view installed_text, std::string_view threshold) {
    const auto installed = ParseRuntimeVersion(installed_text);
    return installed && RuntimeAtLeast(*installed, threshold);
}

}  // namespace zelnory
