// The Windows side of the runtime prerequisite: the prompts and boxes, the bootstrapper's
// download (WinHTTP), its Authenticode check, its run and its deletion.
#pragma once

#include <windows.h>

#include <string>

#include "host/core/logs.h"
#include "host/core/runtime_prerequisite.h"

namespace zelnory::windows_host {

// The download address: Microsoft's forward link for the Evergreen bootstrapper, or what the
// build set (a test build points it at a loopback server).
RuntimePrerequisitePorts MakeRuntimePrerequisitePorts(ShellLog& log);

// The words of a failure of the download: WinHTTP's codes (12000 to 12999) are in the message
// table of WinHTTP's own library, the rest in the system's.
std::string DownloadFailureText(DWORD code);

}  // namespace zelnory::windows_host
