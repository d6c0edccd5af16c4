// The DPI a window is shown at, from the best interface the system has.
#pragma once

#include <windows.h>

namespace zelnory::windows_host {

// The horizontal DPI; the vertical one in `dpi_y`. Per window where the system can tell, else
// per monitor, else the screen's.
UINT WindowDpi(HWND window, UINT* dpi_y);

}  // namespace zelnory::windows_host
