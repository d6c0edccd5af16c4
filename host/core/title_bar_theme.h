// Whether and how the caption's light or dark scheme is set, from what the system reports.
#pragma once

#include <cstdint>
#include <optional>

#include "host/core/windows_version.h"

namespace zelnory {

// The value "AppsUseLightTheme" of the user's Personalize key, as read.
struct AppsThemeRead {
    enum class Outcome { KeyUnavailable, ValueMissing, NotInteger, Integer };
    Outcome outcome = Outcome::KeyUnavailable;
    uint32_t value = 0;  // with Integer
};

struct TitleBarInputs {
    bool theme_changed = false;
    std::optional<bool> high_contrast;  // nullopt when the query failed
    WindowsVersion version;
    AppsThemeRead apps_light_theme;
};

// DWMWA_USE_IMMERSIVE_DARK_MODE, and the number it had before build 18985.
inline constexpr uint32_t kDarkModeAttribute = 20;
inline constexpr uint32_t kDarkModeAttributeBefore18985 = 19;

struct TitleBarDecision {
    bool clear_flag = false;  // clear the window's theme-changed flag
    bool apply = false;       // set the attribute below on the window
    bool dark = false;        // with apply: the value 1 rather than 0
    uint32_t attribute = 0;   // with apply
};

TitleBarDecision DecideTitleBarTheme(const TitleBarInputs& inputs);

}  // namespace zelnory
