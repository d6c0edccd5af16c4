// The main window as Win32 sees it, under Wine with a display: run by tests/windows/.
#include "host/windows/main_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/core/windows/window_geometry.h"

namespace zelnory::windows_host {
namespace {

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.background = {27, 38, 54, 1};
        window_.ui_queue = &queue_;
        queue_.wake = [this] { PostMessageW(window_.handle, kRunQueuedMessage, 0, 0); };
        ASSERT_TRUE(CreateMainWindow(window_, L"Zelnory", 1600, 768).has_value());
    }
    void TearDown() override {
        if (window_.handle) DestroyMainWindow(window_);
    }

    UiQueue queue_;
    MainWindow window_;
};

TEST_F(MainWindowTest, IsCreatedHiddenWithItsCaptionSizeStyleAndBackground) {
    EXPECT_FALSE(IsWindowVisible(window_.handle));
    wchar_t caption[64] = {};
    GetWindowTextW(window_.handle, caption, 64);
    EXPECT_STREQ(caption, L"Zelnory");

    RECT rect{};
    GetWindowRect(window_.handle, &rect);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    const auto expected = ScaleWindowSize(1600, 768, dpi, dpi);
    EXPECT_EQ(rect.right - rect.left, expected.width) << "at " << dpi << " DPI";
    EXPECT_EQ(rect.bottom - rect.top, expected.height);
    // the suite runs this at 96 and at 120 DPI and says which
    if (const char* wanted = std::getenv("ZELNORY_EXPECT_DPI")) {
        EXPECT_EQ(dpi, std::atoi(wanted));
        if (dpi == 96) {
            EXPECT_EQ(rect.right - rect.left, 1600);
            EXPECT_EQ(rect.bottom - rect.top, 768);
        }
        if (dpi == 120) {
            EXPECT_EQ(rect.right - rect.left, 2000);
            EXPECT_EQ(rect.bottom - rect.top, 960);
        }
    }

    const auto style = static_cast<DWORD>(GetWindowLongW(window_.handle, GWL_STYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(GetWindowLongW(window_.handle, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    LOGBRUSH brush{};
    GetObjectW(reinterpret_cast<HBRUSH>(GetClassLongPtrW(window_.handle, GCLP_HBRBACKGROUND)),
               sizeof brush, &brush);
    EXPECT_EQ(brush.lbColor, RGB(27, 38, 54));
    EXPECT_EQ(GetMenu(window_.handle), nullptr);
}

TEST_F(MainWindowTest, IsCentredOnTheWorkAreaWithoutClamping) {
    CentreMainWindow(window_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_.handle, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT rect{};
    GetWindowRect(window_.handle, &rect);
    const auto& work = monitor.rcWork;
    const auto expected = CentreInWorkArea({work.left, work.top, work.right, work.bottom},
                                           rect.right - rect.left, rect.bottom - rect.top);
    EXPECT_EQ(rect.left, expected.x);
    EXPECT_EQ(rect.top, expected.y);
}

TEST_F(MainWindowTest, CloseBecomesTheQuitRequestAndTheWindowStays) {
    int closes = 0;
    window_.on_close = [&] { ++closes; };
    SendMessageW(window_.handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(IsWindow(window_.handle));
}

TEST_F(MainWindowTest, WorkFromOtherThreadsRunsOnTheUiThreadInOrder) {
    std::string order;
    std::thread worker([&] {
        RunOnUiThread(queue_, [&] { order += "a"; });
        RunOnUiThread(queue_, [&] { order += "b"; });
    });
    worker.join();
    EXPECT_EQ(order, "");
    PumpMessages();
    EXPECT_EQ(order, "ab");
}

TEST_F(MainWindowTest, ShownOnceAndActivated) {
    ShowMainWindow(window_);
    EXPECT_TRUE(IsWindowVisible(window_.handle));
    EXPECT_TRUE(window_.has_been_shown);
    ActivateMainWindow(window_);
    EXPECT_TRUE(IsWindowVisible(window_.handle));
}

TEST_F(MainWindowTest, SizeChangesAndFocusReachTheirHandlers) {
    int resizes = 0;
    int focuses = 0;
    window_.on_resize = [&] { ++resizes; };
    window_.on_focus = [&] { ++focuses; };
    ShowMainWindow(window_);
    SetWindowPos(window_.handle, nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    EXPECT_GE(resizes, 1);
    SetFocus(window_.handle);
    PumpMessages();
    EXPECT_GE(focuses, 1);
}

TEST_F(MainWindowTest, DpiChangeTakesExactlyTheSuggestedRectangle) {
    const RECT suggestions[] = {
        {100, 50, 2100, 1010},   // a monitor of 120 DPI
        {-117, -20, 1483, 748},  // reaching past the work area on every side
        {640, 360, 1441, 1061},  // odd sizes are not rounded
    };
    for (const RECT& suggested : suggestions) {
        RECT copy = suggested;
        SendMessageW(window_.handle, WM_DPICHANGED, MAKEWPARAM(120, 120),
                     reinterpret_cast<LPARAM>(&copy));
        RECT now{};
        GetWindowRect(window_.handle, &now);
        EXPECT_EQ(now.left, suggested.left);
        EXPECT_EQ(now.top, suggested.top);
        EXPECT_EQ(now.right, suggested.right);
        EXPECT_EQ(now.bottom, suggested.bottom);
        EXPECT_FALSE(IsWindowVisible(window_.handle)) << "shown by a DPI change";
    }
}

// The caption scheme is evaluated again exactly when the flag is found cleared afterwards:
// the evaluation clears the flag it was asked to act on.
TEST_F(MainWindowTest, SettingChangesAndActivationReEvaluateTheCaptionScheme) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wparam;
        const wchar_t* text;  // what the second parameter points to, if anything
        bool re_evaluated;
    };
    const Case cases[] = {
        {"colour set", WM_SETTINGCHANGE, 0, L"ImmersiveColorSet", true},
        {"colour set in lower case", WM_SETTINGCHANGE, 0, L"immersivecolorset", false},
        {"a longer text", WM_SETTINGCHANGE, 0, L"ImmersiveColorSets", false},
        {"another setting", WM_SETTINGCHANGE, SPI_SETWORKAREA, L"Environment", false},
        {"no text", WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, nullptr, false},
        {"activation", WM_ACTIVATE, WA_ACTIVE, nullptr, true},
        {"deactivation", WM_ACTIVATE, WA_INACTIVE, nullptr, true},
    };
    for (const Case& c : cases) {
        window_.theme_changed = true;
        const LRESULT result =
            SendMessageW(window_.handle, c.message, c.wparam, reinterpret_cast<LPARAM>(c.text));
        EXPECT_EQ(window_.theme_changed, !c.re_evaluated) << c.name;
        if (c.message == WM_SETTINGCHANGE) {
            EXPECT_EQ(result, 0) << c.name;
        }
    }
}

// What reaches the window procedure on this thread, in order.
std::vector<UINT>* g_seen = nullptr;
HWND g_watched = nullptr;

LRESULT CALLBACK WatchMessages(int code, WPARAM wparam, LPARAM lparam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && g_seen && sent->hwnd == g_watched) {
        const bool move = sent->message == WM_SYSCOMMAND && (sent->wParam & 0xfff0) == SC_MOVE;
        if (sent->message == WM_NCLBUTTONDOWN || sent->message == WM_SETFOCUS || move) {
            g_seen->push_back(sent->message);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(MainWindowTest, CaptionClickTakesTheFocusThenMovesAsUsual) {
    int focuses = 0;
    window_.on_focus = [&] { ++focuses; };
    ShowMainWindow(window_);
    SetForegroundWindow(window_.handle);
    PumpMessages();
    ASSERT_EQ(GetActiveWindow(), window_.handle);
    // Active without the focus: only the click's own reaction can bring it back.
    SetFocus(nullptr);
    ASSERT_EQ(GetFocus(), nullptr);
    focuses = 0;

    std::vector<UINT> seen;
    g_seen = &seen;
    g_watched = window_.handle;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchMessages, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The default handling starts the move loop, which ends at the first Escape it reads.
    PostMessageW(window_.handle, WM_KEYDOWN, VK_ESCAPE, 0);
    RECT caption{};
    GetWindowRect(window_.handle, &caption);
    SendMessageW(window_.handle, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM(caption.left + 40, caption.top + 8));
    UnhookWindowsHookEx(hook);
    g_seen = nullptr;
    PumpMessages();

    EXPECT_EQ(GetFocus(), window_.handle);
    EXPECT_EQ(focuses, 1);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_SETFOCUS, WM_SYSCOMMAND}));
}

// The class brush is set at creation and again once the web view exists: each replaced brush
// of the program's is deleted, and the system colour the class starts with is no object.
TEST_F(MainWindowTest, ReplacingTheBackgroundBrushDeletesTheOldOne) {
    const auto class_brush = [this] {
        return reinterpret_cast<HBRUSH>(GetClassLongPtrW(window_.handle, GCLP_HBRBACKGROUND));
    };
    const DWORD objects_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 200; ++i) {
        HBRUSH replaced = class_brush();
        ASSERT_EQ(GetObjectType(replaced), static_cast<DWORD>(OBJ_BRUSH));
        SetBackgroundBrush(window_);
        HBRUSH current = class_brush();
        ASSERT_NE(current, replaced);
        EXPECT_EQ(GetObjectType(replaced), 0u) << "round " << i << ": the old brush lives on";
        EXPECT_EQ(GetObjectType(current), static_cast<DWORD>(OBJ_BRUSH));
    }
    // Wine counts no GDI objects (0 throughout); Windows does, and the count must not grow.
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects_before);
    LOGBRUSH brush{};
    GetObjectW(class_brush(), sizeof brush, &brush);
    EXPECT_EQ(brush.lbColor, RGB(27, 38, 54));
}

// "AppsUseLightTheme" as the user's registry holds it, of each integer type and of others.
TEST(AppsThemeSetting, IsReadAsAnIntegerOfAnyIntegerType) {
    constexpr auto key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;  // empty with REG_NONE: the value is missing
        AppsThemeRead::Outcome outcome;
        uint64_t value;
    };
    using Outcome = AppsThemeRead::Outcome;
    const Case cases[] = {
        {"REG_DWORD 0", REG_DWORD, {0, 0, 0, 0}, Outcome::Integer, 0},
        {"REG_DWORD 1", REG_DWORD, {1, 0, 0, 0}, Outcome::Integer, 1},
        {"REG_DWORD_BIG_ENDIAN 0", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 0}, Outcome::Integer, 0},
        {"REG_DWORD_BIG_ENDIAN 1", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, Outcome::Integer, 1},
        {"REG_QWORD 0", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, Outcome::Integer, 0},
        {"REG_QWORD 2^32",
         REG_QWORD,
         {0, 0, 0, 0, 1, 0, 0, 0},
         Outcome::Integer,
         uint64_t{1} << 32},
        {"REG_SZ 0", REG_SZ, {'0', 0, 0, 0}, Outcome::NotInteger, 0},
        {"REG_BINARY of 16 bytes", REG_BINARY, std::vector<BYTE>(16, 0), Outcome::NotInteger, 0},
        {"missing", REG_NONE, {}, Outcome::ValueMissing, 0},
    };
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        RegDeleteValueW(opened, L"AppsUseLightTheme");
        if (!c.data.empty()) {
            ASSERT_EQ(RegSetValueExW(opened, L"AppsUseLightTheme", 0, c.type, c.data.data(),
                                     static_cast<DWORD>(c.data.size())),
                      ERROR_SUCCESS)
                << c.name;
        }
        const AppsThemeRead read = ReadAppsTheme();
        EXPECT_EQ(read.outcome, c.outcome) << c.name;
        EXPECT_EQ(read.value, c.value) << c.name;
    }
    RegDeleteValueW(opened, L"AppsUseLightTheme");
    RegCloseKey(opened);
}

TEST(MainWindowClass, IsRegisteredOncePerProcess) {
    MainWindow first;
    MainWindow second;
    ASSERT_TRUE(CreateMainWindow(first, L"one", 100, 100).has_value());
    ASSERT_TRUE(CreateMainWindow(second, L"two", 100, 100).has_value());
    DestroyMainWindow(first);
    DestroyMainWindow(second);
}

}  // namespace
}  // namespace zelnory::windows_host
