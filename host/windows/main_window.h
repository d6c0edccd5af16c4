// The main window: the program's only top-level window, whose client area the web view
// covers. Created invisible, DPI-scaled and centred; shown when the first page has loaded.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "host/core/error.h"
#include "host/core/run/app_settings.h"
#include "host/core/run/ui_queue.h"
#include "host/core/windows/title_bar_theme.h"
#include "host/core/windows/windows_version.h"
#include "host/windows/owners.h"

namespace zelnory::windows_host {

// The private message that wakes the UI thread for the queue of pending operations.
inline constexpr UINT kRunQueuedMessage = WM_APP + 1;
inline constexpr wchar_t kMainWindowClass[] = L"ZelnoryMainWindow";

struct MainWindow {
    HWND handle = nullptr;
    bool theme_changed = true;
    bool has_been_shown = false;
    Colour background;
    // The class background brush last set for this window.
    GdiObject background_brush;
    WindowsVersion windows_version;
    UiQueue* ui_queue = nullptr;
    // Handed to the web view and the run operation; each does nothing until it is set.
    std::function<void()> on_resize;
    std::function<void()> on_move;
    std::function<void()> on_focus;
    std::function<void()> on_close;
};

// Reads the version of Windows from the registry; missing values stay at their defaults.
WindowsVersion ReadWindowsVersion();

// Turns on the dark-mode support of the theme library on Windows 10.0.18334 and later.
void PrepareThemeSupport(const WindowsVersion& version);

// Registers the class (once per process), creates the window invisible and sizes it for its
// DPI. The record must stay where it is for the window's whole life.
Result<void> CreateMainWindow(MainWindow& window, const std::wstring& title, int width, int height);
void CentreMainWindow(MainWindow& window);
// The class background brush in the window's background colour.
void SetBackgroundBrush(MainWindow& window);
// "AppsUseLightTheme" of the user's Personalize key, as read.
AppsThemeRead ReadAppsTheme();
void UpdateTitleBarTheme(MainWindow& window);
void ShowMainWindow(MainWindow& window);
void ActivateMainWindow(MainWindow& window);
// Detaches the record from the window and destroys the window.
void DestroyMainWindow(MainWindow& window);

}  // namespace zelnory::windows_host
