#include "host/core/windows/title_bar_theme.h"

namespace zelnory {

AppsThemeRead AppsThemeValue(uint32_t type, std::span<const uint8_t> data) {
    const bool big_endian = type == kRegDwordBigEndian;
    const std::size_t size = type == kRegQword ? 8 : 4;
    if ((type != kRegDword && type != kRegDwordBigEndian && type != kRegQword) ||
        data.size() != size) {
        return {AppsThemeRead::Outcome::NotInteger, 0};
    }
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const uint64_t byte = data[big_endian ? i : size - 1 - i];
        value = value << 8 | byte;
    }
    return {AppsThemeRead::Outcome::Integer, value};
}

TitleBarDecision DecideTitleBarTheme(const TitleBarInputs& inputs) {
    TitleBarDecision decision;
    if (!inputs.theme_changed) return decision;
    decision.clear_flag = true;

    // With high contrast on the caption keeps whatever scheme it has; a failed query
    // counts as off.
    if (inputs.high_contrast.value_or(false)) return decision;
    if (!IsWindows10AtLeast(inputs.version, 17763)) return decision;

    decision.apply = true;
    decision.dark = inputs.apps_light_theme.outcome == AppsThemeRead::Outcome::Integer &&
                    inputs.apps_light_theme.value == 0;
    decision.attribute =
        inputs.version.build >= 18985 ? kDarkModeAttribute : kDarkModeAttributeBefore18985;
    return decision;
}

}  // namespace zelnory
