#include "host/core/title_bar_theme.h"

namespace zelnory {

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
