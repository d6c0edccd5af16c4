#include "host/core/run/run_sequence.h"

#include <utility>

#include "host/core/run/background_tasks.h"

namespace zelnory {
namespace {

struct Services {
    UiQueue ui_queue;
    ShellLog shell_log;
    StandardLog standard_log;
    InterruptListener interrupts;
    PageOriginHandler page_origin;
    HostPorts host;
};

// There is no hook before closing: a quit request posts the quit message on the UI thread.
void QuitRequest(Services& services) {
    RunOnUiThread(services.ui_queue, [&services] { services.host.post_quit(); });
}

// Never destroyed: threads that are not waited for may use the services while the process
// ends. Held through a static, so that a leak checker counts them as reachable.
std::shared_ptr<Services>& KeptServices() {
    static auto* const kept = new std::shared_ptr<Services>();
    return *kept;
}

RunEnd ErrorEnd(const Error& error) {
    return {.status = 0, .line = ErrorLineText(error), .stream = RunStream::Error};
}

}  // namespace

RunEnd RunSequence(AppSettings given, const HostPorts& host) {
    if (host.prepare_process) {
        if (auto prepared = host.prepare_process(); !prepared) return ErrorEnd(prepared.error());
    }
    const AppSettings settings = CompleteAppSettings(std::move(given));

    auto services = std::make_shared<Services>();
    services->host = host;
    KeptServices() = services;
    auto output_lock = std::make_shared<std::mutex>();
    services->shell_log = MakeShellLog(*host.err, host.end_process);
    services->shell_log.lock = output_lock;
    services->standard_log = MakeStandardLog(*host.err, output_lock);
    services->interrupts.err = host.err;
    services->ui_queue.wake = [&services = *services] {
        services.host.wake_ui_thread(services.ui_queue);
    };

    if (host.check_runtime) {
        if (auto runtime = host.check_runtime(services->shell_log); !runtime) {
            return ErrorEnd(runtime.error());
        }
    }

    if (host.prepare_window_side) {
        if (auto prepared = host.prepare_window_side(); !prepared) {
            return {.status = 2, .line = prepared.error().message};
        }
    }
    // No page can call an operation of the program: the description of callable operations
    // handed to the page runtime is empty.
    auto handler = BuildPageOriginHandler(*settings.assets, "{}");
    if (!handler) {
        return {.status = 1,
                .line = StandardLogLine(services->standard_log, handler.error().message)};
    }
    services->page_origin = std::move(*handler);

    AddShutdownAction(services->interrupts, [&services = *services] { QuitRequest(services); });
    if (host.arm_interrupts) host.arm_interrupts(services->interrupts);

    if (auto created = host.create_window({.title = settings.title,
                                           .width = settings.width,
                                           .height = settings.height,
                                           .background = settings.background,
                                           .ui_queue = &services->ui_queue});
        !created) {
        return {.status = 2, .line = created.error().message};
    }
    {
        // a wake that came before the window existed may have had nowhere to go
        std::unique_lock guard(services->ui_queue.lock);
        const bool waiting = !services->ui_queue.pending.empty();
        guard.unlock();
        if (waiting) host.wake_ui_thread(services->ui_queue);
    }

    auto webview = host.create_web_view({.page_origin = &services->page_origin,
                                         .ui_queue = &services->ui_queue,
                                         .shell_log = &services->shell_log,
                                         .standard_log = &services->standard_log,
                                         .background = settings.background});
    if (!webview) {
        return {.status = 1, .line = webview.error().message, .stream = RunStream::Output};
    }
    host.attach_window_handling([&services = *services] { QuitRequest(services); });

    // startup runs concurrently with the loop and is not waited for.
    if (*webview && settings.on_startup) {
        StartupContext context{.services = std::shared_ptr<void>(services, services.get()),
                               .debug = false,
                               .developer_tools = false,
                               .production = true};
        StartStartupTask(settings.on_startup, context);
    }

    host.run_loop();
    host.destroy_window();
    return {};
}

void WriteRunEnd(const RunEnd& end, std::ostream& out, std::ostream& err) {
    if (end.line.empty()) return;
    std::ostream& stream = end.stream == RunStream::Output ? out : err;
    stream << end.line << '\n';
    stream.flush();
}

}  // namespace zelnory
