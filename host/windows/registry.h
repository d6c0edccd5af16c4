// The registry and file view under the core's runtime lookup: the 32-bit registry view of
// Microsoft's updater entries, and whether the client library file exists.
#pragma once

#include "host/core/windows/runtime_lookup.h"

namespace zelnory::windows_host {

// FindInstalledRuntime over the real registry and file system.
Result<std::optional<InstalledRuntime>> FindInstalledRuntime();

}  // namespace zelnory::windows_host
