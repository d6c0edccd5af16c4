// The runtime bootstrapper's download (WinHTTP) into the temporary folder.
#pragma once

#include <windows.h>

#include <string>

#include "host/core/windows/runtime_prerequisite.h"

namespace zelnory::windows_host {

// Downloads from the build's bootstrapper address (Microsoft's forward link, or a loopback
// server in a test build) to MicrosoftEdgeWebview2Setup.exe in the temporary folder; the bytes
// come back with the path for the signature check.
Result<DownloadedInstaller> FetchBootstrapper();

// The words of a failure of the download: WinHTTP's codes (12000 to 12999) are in the message
// table of WinHTTP's own library, the rest in the system's.
std::string DownloadFailureText(DWORD code);

}  // namespace zelnory::windows_host
