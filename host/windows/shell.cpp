// The run operation on Windows.
#include "host/shell.h"

#include <windows.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>

#include "host/core/background_tasks.h"
#include "host/core/interrupts.h"
#include "host/core/page_origin.h"
#include "host/core/runtime_prerequisite.h"
#include "host/core/ui_queue.h"
#include "host/windows/main_window.h"
#include "host/windows/process_init.h"
#include "host/windows/runtime_installer.h"
#include "host/windows/text.h"
#include "host/windows/webview.h"

namespace zelnory {
namespace {

using windows_host::MainWindow;
using windows_host::WebViewRecord;

struct Services {
    UiQueue ui_queue;
    ShellLog shell_log;
    StandardLog standard_log;
    InterruptListener interrupts;
    PageOriginHandler page_origin;
    MainWindow window;
    WebViewRecord webview;
    // Set once the window exists; until then a wake has nowhere to go.
    std::atomic<HWND> wake_target = nullptr;
};

// No hook before closing: the quit request posts the quit message on the UI thread.
void QuitRequest(Services& services) {
    RunOnUiThread(services.ui_queue, [] { PostQuitMessage(0); });
}

void WakeUiThread(Services& services) {
    if (HWND target = services.wake_target.load()) {
        PostMessageW(target, windows_host::kRunQueuedMessage, 0, 0);
    }
}

// Never destroyed: threads that are not waited for may use the services while the process
// ends. Held through a static, so that a leak checker counts them as reachable.
std::shared_ptr<Services>& KeptServices() {
    static auto* const kept = new std::shared_ptr<Services>();
    return *kept;
}

}  // namespace

Result<void> Run(AppSettings given) {
    SetLastError(0);
    if (!SetProcessDPIAware()) {
        const DWORD code = GetLastError();
        return Fail("exit status 0: " + std::to_string(code) + " " +
                    windows_host::SystemMessage(code));
    }
    const AppSettings settings = CompleteAppSettings(std::move(given));

    // Lives until the process ends: the start-up task, the request threads and the interrupt
    // listener may still use it when the run returns.
    auto services = std::make_shared<Services>();
    KeptServices() = services;
    auto output_lock = std::make_shared<std::mutex>();
    services->shell_log = MakeShellLog(std::cerr, [](int status) {
        std::cerr.flush();
        ExitProcess(static_cast<UINT>(status));
    });
    services->shell_log.lock = output_lock;
    services->standard_log = MakeStandardLog(std::cerr, output_lock);
    services->interrupts.err = &std::cerr;
    services->ui_queue.wake = [&services = *services] { WakeUiThread(services); };

    auto runtime =
        CheckWebViewRuntime(windows_host::MakeRuntimePrerequisitePorts(services->shell_log));
    if (!runtime) return std::unexpected(runtime.error());

    // No page can call an operation of the program: the description of callable operations
    // handed to the page runtime is empty.
    const auto windows_version = windows_host::ReadWindowsVersion();
    windows_host::PrepareThemeSupport(windows_version);
    auto handler = BuildPageOriginHandler(*settings.assets, "{}");
    if (!handler) {
        LogStandard(services->standard_log, handler.error().message);
        std::cerr.flush();
        ExitProcess(1);
    }
    services->page_origin = std::move(*handler);

    AddShutdownAction(services->interrupts, [&services = *services] { QuitRequest(services); });
    windows_host::ArmConsoleInterrupts(services->interrupts);

    MainWindow& window = services->window;
    window.background = settings.background;
    window.windows_version = windows_version;
    window.ui_queue = &services->ui_queue;
    WebViewRecord& webview = services->webview;
    window.on_move = [&webview] { windows_host::NotifyWebViewMoved(webview); };
    if (auto created = windows_host::CreateMainWindow(window, windows_host::Wide(settings.title),
                                                      settings.width, settings.height);
        !created) {
        std::cerr << created.error().message << "\n" << std::flush;
        ExitProcess(2);
    }
    windows_host::CentreMainWindow(window);
    services->wake_target = window.handle;
    {
        // a quit request that came before the window existed takes effect now
        std::lock_guard guard(services->ui_queue.lock);
        if (!services->ui_queue.pending.empty()) WakeUiThread(*services);
    }

    webview.window = &window;
    webview.shell_log = &services->shell_log;
    webview.standard_log = &services->standard_log;
    webview.ui_queue = &services->ui_queue;
    webview.page_origin = &services->page_origin;
    const bool has_webview = windows_host::CreateWebView(webview);

    window.on_resize = [&webview] { windows_host::ResizeWebView(webview); };
    window.on_close = [&services = *services] { QuitRequest(services); };

    // startup runs concurrently with the message loop and is not waited for.
    if (has_webview && settings.on_startup) {
        StartupContext context{
            .services = services, .debug = false, .developer_tools = false, .production = true};
        StartStartupTask(settings.on_startup, context);
    }

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    services->wake_target = nullptr;
    windows_host::DestroyMainWindow(window);
    return {};
}

}  // namespace zelnory
