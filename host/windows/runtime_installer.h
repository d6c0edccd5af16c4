// The Windows side of the runtime prerequisite: the prompts and boxes, the bootstrapper's run
// and its deletion, over its download (installer_download) and check (installer_signature).
#pragma once

#include <windows.h>

#include <string>

#include "host/core/run/logs.h"
#include "host/core/windows/runtime_prerequisite.h"

namespace zelnory::windows_host {

// The download address: Microsoft's forward link for the Evergreen bootstrapper, or what the
// build set (a test build points it at a loopback server).
RuntimePrerequisitePorts MakeRuntimePrerequisitePorts(ShellLog& log);

}  // namespace zelnory::windows_host
