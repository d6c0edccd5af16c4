// Finding the installed WebView2 runtime from the updater's registry entries and the
// runtime's client library, over an injected view of the registry and the file system.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/error.h"
#include "host/core/windows/runtime_version.h"

namespace zelnory {

enum class RegistryHive { LocalMachine, CurrentUser };

// Raw Windows registry value types.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;

struct RegistryRead {
    enum class Outcome { KeyMissing, ValueMissing, Value, Failed };
    Outcome outcome = Outcome::KeyMissing;
    uint32_t type = 0;  // with Value
    std::string text;   // with Value, when the type is a text type
    std::string error;  // with Failed, the system's own words
};

enum class FileState { Exists, Missing, Failed };

struct FileCheck {
    FileState state = FileState::Missing;
    std::string error;  // with Failed
};

struct RuntimeLookupView {
    // Reads one value of a key opened in the 32-bit registry view.
    std::function<RegistryRead(RegistryHive, std::string_view key_path,
                               std::string_view value_name)>
        read_value;
    std::function<FileCheck(std::string_view path)> check_file;
    std::string executable_folder;  // relative runtime folders are taken from here
};

struct InstalledRuntime {
    std::string library_path;
    RuntimeVersion version;
};

struct RuntimeChannel {
    std::string_view client_state_guid;
    std::string_view label;
};

// In search order.
inline constexpr std::array<RuntimeChannel, 4> kRuntimeChannels{{
    {"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", ""},  // stable
    {"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "beta"},
    {"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "dev"},
    {"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "canary"},
}};

// A Windows path that names its drive or server: C:\... or \\server\... (either slash);
// anything else hangs off the executable's folder.
bool IsAbsolute(std::string_view path);

inline constexpr std::string_view kClientStateKeyPrefix =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\";
inline constexpr std::string_view kRuntimeFolderValueName = "EBWebView";
inline constexpr std::string_view kClientLibraryPath = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Found, not found (nullopt), or the first registry or file-system failure met.
Result<std::optional<InstalledRuntime>> FindInstalledRuntime(const RuntimeLookupView& view);

}  // namespace zelnory
