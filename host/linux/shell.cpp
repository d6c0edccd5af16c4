// The run operation on Linux: the same order as on Windows where the platform allows it.
#include "host/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "host/core/background_tasks.h"
#include "host/core/interrupts.h"
#include "host/core/page_origin.h"
#include "host/core/ui_queue.h"
#include "host/linux/colour_scheme.h"
#include "host/linux/interrupts.h"
#include "host/linux/main_window.h"
#include "host/linux/webview.h"

namespace zelnory {
namespace {

struct Services {
    UiQueue ui_queue;
    ShellLog shell_log;
    StandardLog standard_log;
    InterruptListener interrupts;
    PageOriginHandler page_origin;
    GMainLoop* loop = nullptr;
    linux_host::MainWindow window;
    std::unique_ptr<linux_host::WebViewRecord> webview;
};

gboolean RunQueued(gpointer data) {
    RunPendingOperations(*static_cast<UiQueue*>(data));
    return G_SOURCE_REMOVE;
}

// There is no hook before closing: the quit request ends the main loop.
void QuitRequest(Services& services) {
    RunOnUiThread(services.ui_queue, [&services] { g_main_loop_quit(services.loop); });
}

// Never destroyed: threads that are not waited for may use the services while the process
// ends. Held through a static, so that a leak checker counts them as reachable.
std::shared_ptr<Services>& KeptServices() {
    static auto* const kept = new std::shared_ptr<Services>();
    return *kept;
}

}  // namespace

Result<void> Run(AppSettings given) {
    const AppSettings settings = CompleteAppSettings(std::move(given));

    // Lives until the process ends: the start-up task and the request threads may still
    // hold on to it when the run returns.
    auto services = std::make_shared<Services>();
    auto output_lock = std::make_shared<std::mutex>();
    services->shell_log = MakeShellLog(std::cerr, [](int status) { std::exit(status); });
    services->shell_log.lock = output_lock;
    services->standard_log = MakeStandardLog(std::cerr, output_lock);
    services->ui_queue.wake = [queue = &services->ui_queue] { g_idle_add(RunQueued, queue); };
    services->interrupts.err = &std::cerr;
    KeptServices() = services;

    // No page can call an operation of the program: the description of callable
    // operations handed to the page runtime is empty.
    auto handler = BuildPageOriginHandler(*settings.assets, "{}");
    if (!handler) {
        LogStandard(services->standard_log, handler.error().message);
        std::exit(1);
    }
    services->page_origin = std::move(*handler);

    AddShutdownAction(services->interrupts, [&services = *services] { QuitRequest(services); });
    linux_host::ArmInterruptHandling(services->interrupts);

    g_set_prgname("zelnory");  // the desktop entry's StartupWMClass
    // The window holds one web view that paints in software: GTK's cairo renderer shows it
    // without a GL context of its own, which costs start-up time and, with software GL,
    // about 100 MiB. A renderer the user chose stays.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    if (!gtk_init_check()) {
        std::cerr << "Error occurred in gtk_init: cannot open the display\n";
        std::exit(2);
    }
    linux_host::FollowDesktopColourScheme();
    services->loop = g_main_loop_new(nullptr, FALSE);

    auto window = linux_host::CreateMainWindow(settings.title, settings.width, settings.height,
                                               settings.background);
    if (!window) {
        std::cerr << window.error().message << "\n";
        std::exit(2);
    }
    services->window = *window;

    auto webview = linux_host::CreateWebView({.window = &services->window,
                                              .handler = &services->page_origin,
                                              .ui_queue = &services->ui_queue,
                                              .log = &services->shell_log,
                                              .background = settings.background});
    if (!webview) {
        std::cout << "[WebKit Error] " << webview.error().message << "\n" << std::flush;
        std::exit(1);
    }
    services->webview = std::move(*webview);

    g_signal_connect(services->window.window, "close-request",
                     G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                         QuitRequest(*static_cast<Services*>(data));
                         return TRUE;  // the window stays until the run ends
                     }),
                     services.get());

    // startup runs concurrently with the main loop and is not waited for.
    if (settings.on_startup) {
        StartupContext context{
            .services = services, .debug = false, .developer_tools = false, .production = true};
        StartStartupTask(settings.on_startup, context);
    }

    g_main_loop_run(services->loop);

    gtk_window_destroy(services->window.window);
    return {};
}

}  // namespace zelnory
