// The run operation on Linux: GTK's side of the core's run sequence.
#include "host/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "host/linux/executable_path.h"
#include "host/linux/http_version.h"
#include "host/linux/input_method.h"
#include "host/linux/interrupts.h"
#include "host/linux/main_window.h"
#include "host/linux/no_display.h"
#include "host/linux/webview.h"
#include "host/linux/window_theme.h"

namespace zelnory {
namespace {

// Fills the core's table of host operations with GTK and GLib calls and hands it to the core's run
// sequence. The operations share one record, which holds the main loop, the window, the web view
// and the quit request. The loop must be made before it is run or quit, and the window before the
// web view is created for it or the close handler is connected.
struct HostState {
    GMainLoop* loop = nullptr;
    linux_host::MainWindow window;
    std::unique_ptr<linux_host::WebViewRecord> webview;
    std::function<void()> quit_request;  // what closing the window asks
};

gboolean RunQueued(gpointer data) {
    RunPendingOperations(*static_cast<UiQueue*>(data));
    // One wake gives one pass over the queue: the idle source is removed after it, so later work
    // needs a new wake.
    return G_SOURCE_REMOVE;
}

Result<void> PrepareWindowSide(HostState& state) {
    g_set_prgname("zelnory");  // the desktop entry's StartupWMClass
    linux_host::SpeakHttp1Only();
    linux_host::PrepareInputMethods();
    if (!gtk_init_check()) {
        return Fail(linux_host::NoDisplayLine(
            {.display = g_getenv("DISPLAY"), .wayland_display = g_getenv("WAYLAND_DISPLAY")},
            linux_host::ExecutablePath()));
    }
    linux_host::FollowDesktopColourScheme();
    state.loop = g_main_loop_new(nullptr, FALSE);
    return {};
}

}  // namespace

RunEnd Run(AppSettings settings) {
    // Lives as long as the run's services: until the process ends.
    auto state = std::make_shared<HostState>();

    HostPorts host;
    host.out = &std::cout;
    host.err = &std::cerr;
    host.end_process = [](int status) { std::exit(status); };
    host.prepare_window_side = [&state = *state] { return PrepareWindowSide(state); };
    host.arm_interrupts = linux_host::ArmInterruptHandling;
    host.create_window = [&state = *state](const WindowRequest& request) -> Result<void> {
        auto window = linux_host::CreateMainWindow(request.title, request.width, request.height,
                                                   request.background);
        if (!window) return std::unexpected(window.error());
        state.window = *window;
        return {};
    };
    host.create_web_view = [&state = *state](const WebViewRequest& request) -> Result<bool> {
        auto webview = linux_host::CreateWebView({.window = &state.window,
                                                  .handler = request.page_origin,
                                                  .ui_queue = request.ui_queue,
                                                  .log = request.shell_log,
                                                  .background = request.background});
        if (!webview) return Fail("[WebKit Error] " + webview.error().message);
        state.webview = std::move(*webview);
        return true;
    };
    host.attach_window_handling = [&state = *state](std::function<void()> quit_request) {
        // Stored before the signal is connected, so the handler does not find an empty function.
        state.quit_request = std::move(quit_request);
        g_signal_connect(state.window.window, "close-request",
                         G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                             static_cast<HostState*>(data)->quit_request();
                             return TRUE;  // the window stays until the run ends
                         }),
                         &state);
    };
    host.run_loop = [&state = *state] { g_main_loop_run(state.loop); };
    // Only makes g_main_loop_run return; a quit before the loop runs is lost, and the window stays
    // until destroy_window.
    host.post_quit = [&state = *state] { g_main_loop_quit(state.loop); };
    // g_idle_add may be called from any thread; the queue goes by address and must outlive the
    // idle source.
    host.wake_ui_thread = [](UiQueue& queue) { g_idle_add(RunQueued, &queue); };
    host.destroy_window = [&state = *state] { gtk_window_destroy(state.window.window); };
    // The callbacks above hold plain references, so the host carries a share in the record they
    // use.
    host.host_state = state;
    return RunSequence(std::move(settings), host);
}

}  // namespace zelnory
