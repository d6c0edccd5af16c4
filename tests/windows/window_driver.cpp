// Test helper: does to a visible top-level window what the user or Windows would, from
// another process, and prints what Windows then reports.
//   zelnory-window-driver.exe <caption> place <x> <y> <width> <height>
//       moves and sizes the outer window; prints "client: <width> <height>"
//   zelnory-window-driver.exe <caption> move <x> <y>
//       moves it without sizing; prints "outer: <left> <top>"
//   zelnory-window-driver.exe <caption> refocus
//       brings a window of its own to the foreground, then the captioned one again;
//       prints "away: yes|no" and "back: yes|no" for whether each got the foreground
//   zelnory-window-driver.exe <caption> close
//       posts WM_CLOSE, as the close button would
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

void Pump(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

int Refocus(HWND target) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ZelnoryTestFocusThief";
    RegisterClassW(&window_class);
    HWND own = CreateWindowExW(0, window_class.lpszClassName, L"focus thief", WS_OVERLAPPEDWINDOW,
                               0, 0, 200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
    if (!own) return 3;
    ShowWindow(own, SW_SHOW);
    SetForegroundWindow(own);
    Pump(500);
    const bool away = GetForegroundWindow() == own;
    SetForegroundWindow(target);
    Pump(500);
    const bool back = GetForegroundWindow() == target;
    DestroyWindow(own);
    std::printf("away: %s\nback: %s\n", away ? "yes" : "no", back ? "yes" : "no");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    HWND window = nullptr;
    const DWORD start = GetTickCount();
    while (!(window = FindWindowW(nullptr, argv[1])) || !IsWindowVisible(window)) {
        if (GetTickCount() - start > 20000) return 1;
        Sleep(100);
    }
    const auto number = [&](int index) {
        return static_cast<int>(std::wcstol(argv[index], nullptr, 10));
    };
    if (std::wcscmp(argv[2], L"place") == 0 && argc == 7) {
        SetWindowPos(window, nullptr, number(3), number(4), number(5), number(6),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(window, &client);
        std::printf("client: %ld %ld\n", client.right, client.bottom);
        return 0;
    }
    if (std::wcscmp(argv[2], L"move") == 0 && argc == 5) {
        SetWindowPos(window, nullptr, number(3), number(4), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT outer{};
        GetWindowRect(window, &outer);
        std::printf("outer: %ld %ld\n", outer.left, outer.top);
        return 0;
    }
    if (std::wcscmp(argv[2], L"refocus") == 0) return Refocus(window);
    if (std::wcscmp(argv[2], L"close") == 0) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 3;
    return 2;
}
