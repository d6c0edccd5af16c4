/*
 * Resolves the per-window and per-monitor calls at run time instead of linking to them, so the
 * program still loads on a Windows that lacks either. An absent symbol, or a monitor query that
 * fails, falls through to the next source.
 */
#include "host/windows/window_dpi.h"

#include "host/windows/modules.h"
#include "host/windows/owners.h"

namespace zelnory::windows_host {

UINT WindowDpi(HWND window, UINT* dpi_y) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    const Library user32 = LoadSystemLibrary(L"user32.dll");
    if (auto get_dpi = user32.Symbol<GetDpiForWindowFunction>("GetDpiForWindow")) {
        *dpi_y = get_dpi(window);
        // GetDpiForWindow reports a single number, which serves both axes.
        return *dpi_y;
    }
    const Library shcore = LoadSystemLibrary(L"shcore.dll");
    if (auto get_dpi = shcore.Symbol<GetDpiForMonitorFunction>("GetDpiForMonitor")) {
        UINT x = 0;
        UINT y = 0;
        constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
        if (SUCCEEDED(get_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi,
                              &x, &y))) {
            *dpi_y = y;
            return x;
        }
    }
    // A null window means the whole screen's context, which has to stay open for both
    // GetDeviceCaps calls.
    const ScreenDc screen{GetDC(nullptr)};
    *dpi_y = static_cast<UINT>(GetDeviceCaps(screen.Get(), LOGPIXELSY));
    return static_cast<UINT>(GetDeviceCaps(screen.Get(), LOGPIXELSX));
}

}  // namespace zelnory::windows_host
