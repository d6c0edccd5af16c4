// Test helper: waits for a visible top-level window with the given caption and prints its
// outer rectangle, client size and the monitor's work area, as Windows reports them.
//   zelnory-window-reader.exe <caption> <timeout-ms>
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const DWORD timeout = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    const DWORD start = GetTickCount();
    HWND window = nullptr;
    while (!(window = FindWindowW(nullptr, argv[1])) || !IsWindowVisible(window)) {
        if (GetTickCount() - start > timeout) return 1;
        Sleep(100);
    }
    RECT outer{};
    RECT client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    std::printf("outer: %ld %ld %ld %ld\nclient: %ld %ld\nwork: %ld %ld %ld %ld\n", outer.left,
                outer.top, outer.right - outer.left, outer.bottom - outer.top, client.right,
                client.bottom, monitor.rcWork.left, monitor.rcWork.top,
                monitor.rcWork.right - monitor.rcWork.left,
                monitor.rcWork.bottom - monitor.rcWork.top);
    return 0;
}
