// The Windows version record, built from the raw values of the CurrentVersion key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelnory {

// -1 (or empty) marks a value that was missing or unreadable.
struct WindowsVersion {
    int major = -1;
    int minor = -1;
    int build = -1;
    std::string display_version;
};

// nullopt for a value that could not be read.
struct WindowsVersionValues {
    std::optional<uint32_t> major;               // CurrentMajorVersionNumber
    std::optional<uint32_t> minor;               // CurrentMinorVersionNumber
    std::optional<std::string> build_text;       // CurrentBuildNumber
    std::optional<std::string> display_version;  // DisplayVersion
};

WindowsVersion ParseWindowsVersion(const WindowsVersionValues& values);

// At least 10.0.<build>, each part tested on its own rather than compared in order:
// a later major with a lower build number does not pass.
bool IsWindows10AtLeast(const WindowsVersion& version, int build);

}  // namespace zelnory
