#include "host/core/windows/windows_version.h"

#include "host/core/text/decimal.h"

#include <string_view>

namespace zelnory {

WindowsVersion ParseWindowsVersion(const WindowsVersionValues& values) {
    WindowsVersion version;
    // The registry stores these as DWORDs; a value past INT_MAX wraps like a signed read.
    if (values.major) version.major = static_cast<int32_t>(*values.major);
    if (values.minor) version.minor = static_cast<int32_t>(*values.minor);
    if (values.build_text) version.build = ParseSignedDecimal(*values.build_text).value_or(-1);
    if (values.display_version) version.display_version = *values.display_version;
    return version;
}

bool IsWindows10AtLeast(const WindowsVersion& version, int build) {
    return version.major >= 10 && version.minor >= 0 && version.build >= build;
}

}  // namespace zelnory
