// The run operation on Windows: Win32's and WebView2's side of the core's run sequence.
#include "host/shell.h"

#include <windows.h>

#include <atomic>
#include <iostream>
#include <memory>

#include "host/core/windows/runtime_prerequisite.h"
#include "host/windows/errors.h"
#include "host/windows/interrupts.h"
#include "host/windows/main_window.h"
#include "host/windows/runtime_installer.h"
#include "host/windows/text.h"
#include "host/windows/webview.h"

namespace zelnory {
namespace {

using windows_host::MainWindow;
using windows_host::WebViewRecord;

struct HostState {
    WindowsVersion windows_version;
    MainWindow window;
    WebViewRecord webview;
    // Set once the window exists; until then a wake has nowhere to go.
    std::atomic<HWND> wake_target = nullptr;
};

Result<void> DeclareDpiAware() {
    SetLastError(0);
    if (!SetProcessDPIAware()) {
        const DWORD code = GetLastError();
        return Fail("exit status 0: " + std::to_string(code) + " " +
                    windows_host::SystemMessage(code));
    }
    return {};
}

Result<void> CreateWindowFor(HostState& state, const WindowRequest& request) {
    MainWindow& window = state.window;
    window.background = request.background;
    window.windows_version = state.windows_version;
    window.ui_queue = request.ui_queue;
    window.on_move = [&webview = state.webview] { windows_host::NotifyWebViewMoved(webview); };
    if (auto created = windows_host::CreateMainWindow(window, windows_host::Wide(request.title),
                                                      request.width, request.height);
        !created) {
        return created;
    }
    windows_host::CentreMainWindow(window);
    state.wake_target = window.handle;
    return {};
}

bool CreateWebViewFor(HostState& state, const WebViewRequest& request) {
    WebViewRecord& webview = state.webview;
    webview.window = &state.window;
    webview.shell_log = request.shell_log;
    webview.standard_log = request.standard_log;
    webview.ui_queue = request.ui_queue;
    webview.page_origin = request.page_origin;
    // every failure here ends the process with the web view's own report
    return windows_host::CreateWebView(webview);
}

}  // namespace

RunEnd Run(AppSettings settings) {
    // Lives as long as the run's services: until the process ends.
    auto state = std::make_shared<HostState>();

    HostPorts host;
    host.out = &std::cout;
    host.err = &std::cerr;
    host.end_process = [](int status) {
        std::cerr.flush();
        ExitProcess(static_cast<UINT>(status));
    };
    host.prepare_process = DeclareDpiAware;
    host.check_runtime = [](ShellLog& log) -> Result<void> {
        auto runtime = CheckWebViewRuntime(windows_host::MakeRuntimePrerequisitePorts(log));
        if (!runtime) return std::unexpected(runtime.error());
        return {};
    };
    host.prepare_window_side = [&state = *state]() -> Result<void> {
        state.windows_version = windows_host::ReadWindowsVersion();
        windows_host::PrepareThemeSupport(state.windows_version);
        return {};
    };
    host.arm_interrupts = windows_host::ArmInterruptHandling;
    host.create_window = [&state = *state](const WindowRequest& request) {
        return CreateWindowFor(state, request);
    };
    host.create_web_view = [&state = *state](const WebViewRequest& request) -> Result<bool> {
        return CreateWebViewFor(state, request);
    };
    host.attach_window_handling = [&state = *state](std::function<void()> quit_request) {
        state.window.on_resize = [&webview = state.webview] {
            windows_host::ResizeWebView(webview);
        };
        state.window.on_close = std::move(quit_request);
    };
    host.run_loop = [] {
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    };
    host.post_quit = [] { PostQuitMessage(0); };
    host.wake_ui_thread = [&state = *state](UiQueue&) {
        if (HWND target = state.wake_target.load()) {
            PostMessageW(target, windows_host::kRunQueuedMessage, 0, 0);
        }
    };
    host.destroy_window = [&state = *state] {
        state.wake_target = nullptr;
        windows_host::DestroyMainWindow(state.window);
    };
    host.host_state = state;
    return RunSequence(std::move(settings), host);
}

}  // namespace zelnory
