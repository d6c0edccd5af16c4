// Whether and how the caption's light or dark scheme is set, from what the system reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/core/windows/windows_version.h"

namespace zelnory {

// The value "AppsUseLightTheme" of the user's Personalize key, as read.
struct AppsThemeRead {
    enum class Outcome { KeyUnavailable, ValueMissing, NotInteger, Integer };
    Outcome outcome = Outcome::KeyUnavailable;
    uint64_t value = 0;  // with Integer
};

// Raw Windows registry value types that hold an integer.
inline constexpr uint32_t kRegDword = 4;  // little-endian, as every x86 and Arm system stores it
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegQword = 11;

// A value that was read, from its type and its bytes: an integer of any of the three integer
// types, of exactly its size; anything else is not an integer.
AppsThemeRead AppsThemeValue(uint32_t type, std::span<const uint8_t> data);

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
