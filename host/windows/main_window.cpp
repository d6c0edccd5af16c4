#include "host/windows/main_window.h"

#include <optional>
#include <string_view>
#include <utility>

#include "host/core/windows/title_bar_theme.h"
#include "host/core/windows/window_geometry.h"
#include "host/windows/errors.h"
#include "host/windows/modules.h"
#include "host/windows/owners.h"
#include "host/windows/text.h"
#include "host/windows/window_dpi.h"

namespace zelnory::windows_host {
namespace {

void Notify(const std::function<void()>& handler) {
    if (handler) handler();
}

// The window's record comes with its creation and stays in its user data. Until
// CreateMainWindow has the handle, and after DestroyMainWindow, messages get the default
// handling only.
MainWindow* RecordOf(HWND handle, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(handle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    return window && window->handle == handle ? window : nullptr;
}

LRESULT CALLBACK WindowProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    MainWindow* record = RecordOf(handle, message, lparam);
    if (!record) return DefWindowProcW(handle, message, wparam, lparam);
    MainWindow& window = *record;

    switch (message) {
        case WM_MOVE:
        case WM_MOVING:
            Notify(window.on_move);
            break;
        case WM_ACTIVATE:
            window.theme_changed = true;
            UpdateTitleBarTheme(window);
            break;
        case WM_SETTINGCHANGE:
            if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) ==
                              L"ImmersiveColorSet") {
                window.theme_changed = true;
                UpdateTitleBarTheme(window);
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            SetFocus(handle);
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(handle, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case WM_CLOSE:
            // not destroyed here: the close becomes the quit request
            Notify(window.on_close);
            return 0;
        default:
            break;
    }
    // the table of keyboard shortcuts is empty: a key down finds nothing
    const LRESULT result = DefWindowProcW(handle, message, wparam, lparam);
    switch (message) {
        case WM_SIZE:
            Notify(window.on_resize);
            break;
        case WM_SETFOCUS:
            Notify(window.on_focus);
            break;
        case kRunQueuedMessage:
            if (window.ui_queue) RunPendingOperations(*window.ui_queue);
            break;
        default:
            break;
    }
    return result;
}

}  // namespace

Result<void> CreateMainWindow(MainWindow& window, const std::wstring& title, int width,
                              int height) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(instance, kMainWindowClass, &existing)) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = WindowProcedure;
        window_class.hInstance = instance;
        // 32512 is the number of the system's default application icon; the executable has no
        // resource by it, so the class has no icon and the window's own (resource 3) shows.
        window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
        window_class.hIconSm = window_class.hIcon;
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        window_class.lpszClassName = kMainWindowClass;
        if (!RegisterClassExW(&window_class)) return std::unexpected(LastSystemError());
    }

    HWND handle =
        CreateWindowExW(0, kMainWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &window);
    if (!handle) {
        return Fail("Error occurred in CreateWindow(" + Narrow(kMainWindowClass) + ", 0, 0, " +
                    std::to_string(WS_OVERLAPPEDWINDOW) + ")");
    }
    window.handle = handle;

    if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(3))) {
        SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    SetBackgroundBrush(window);

    RECT rect{};
    GetWindowRect(handle, &rect);
    UINT dpi_y = 96;
    const UINT dpi_x = WindowDpi(handle, &dpi_y);
    const auto size =
        ScaleWindowSize(width, height, static_cast<int>(dpi_x), static_cast<int>(dpi_y));
    MoveWindow(handle, rect.left, rect.top, size.width, size.height, TRUE);

    SetWindowTextW(handle, title.c_str());
    const LONG style = GetWindowLongW(handle, GWL_STYLE);
    // Both are part of WS_OVERLAPPEDWINDOW already; set again, the window is resizable whatever
    // style its creation left it with.
    SetWindowLongW(handle, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);
    UpdateTitleBarTheme(window);
    // Focus rectangles and access-key underlines start as the system prescribes, not as the
    // first input happens to leave them.
    SendMessageW(handle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
    return {};
}

void SetBackgroundBrush(MainWindow& window) {
    const auto& colour = window.background;
    GdiObject brush(CreateSolidBrush(RGB(colour.red, colour.green, colour.blue)));
    SetClassLongPtrW(window.handle, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush.Get()));
    // The class started with a system colour number, no object; the brush it had before this
    // one was the record's and goes now.
    window.background_brush = std::move(brush);
}

void CentreMainWindow(MainWindow& window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window.handle, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT rect{};
    GetWindowRect(window.handle, &rect);
    const auto& work = monitor.rcWork;
    const auto place = CentreInWorkArea({work.left, work.top, work.right, work.bottom},
                                        rect.right - rect.left, rect.bottom - rect.top);
    SetWindowPos(window.handle, HWND_TOP, place.x, place.y, 0, 0, SWP_NOSIZE);
}

void ShowMainWindow(MainWindow& window) {
    ShowWindow(window.handle, SW_SHOW);
    window.has_been_shown = true;
}

void ActivateMainWindow(MainWindow& window) {
    if (!window.has_been_shown) {
        window.has_been_shown = true;
        ShowWindow(window.handle, SW_SHOW);
    } else {
        const bool minimised = (GetWindowLongW(window.handle, GWL_STYLE) & WS_MINIMIZE) != 0;
        ShowWindow(window.handle, minimised ? SW_RESTORE : SW_SHOW);
    }
    SetForegroundWindow(window.handle);
    SetFocus(window.handle);
}

void DestroyMainWindow(MainWindow& window) {
    SetWindowLongPtrW(window.handle, GWLP_USERDATA, 0);
    DestroyWindow(window.handle);
    window.handle = nullptr;
}

}  // namespace zelnory::windows_host
