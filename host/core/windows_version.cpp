#include "host/core/windows_version.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace zelnory {
namespace {

// A decimal integer with an optional sign; from_chars alone would refuse the plus sign.
std::optional<int> ParseDecimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

WindowsVersion ParseWindowsVersion(const WindowsVersionValues& values) {
    WindowsVersion version;
    // The registry stores these as DWORDs; a value past INT_MAX wraps like a signed read.
    if (values.major) version.major = static_cast<int32_t>(*values.major);
    if (values.minor) version.minor = static_cast<int32_t>(*values.minor);
    if (values.build_text) version.build = ParseDecimal(*values.build_text).value_or(-1);
    if (values.display_version) version.display_version = *values.display_version;
    return version;
}

bool IsWindows10AtLeast(const WindowsVersion& version, int build) {
    return version.major >= 10 && version.minor >= 0 && version.build >= build;
}

}  // namespace zelnory
