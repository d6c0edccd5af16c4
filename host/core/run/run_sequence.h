// The run of the program, one order for both hosts: the services (logs, UI queue, page-origin
// handler, interrupt listener) are made and kept here; the host is driven through a record of
// functions, each with one signature on every platform. How the run ends is a value the entry
// point carries out.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "host/core/error.h"
#include "host/core/page_origin/page_origin.h"
#include "host/core/run/app_settings.h"
#include "host/core/run/interrupts.h"
#include "host/core/run/logs.h"
#include "host/core/run/ui_queue.h"

namespace zelnory {

enum class RunStream { Output, Error };

// What the entry point does when the run has ended: writes `line` (when there is one) and a
// line feed on `stream`, then ends the process with `status`.
struct RunEnd {
    int status = 0;
    std::string line;
    RunStream stream = RunStream::Error;

    bool operator==(const RunEnd&) const = default;
};

struct WindowRequest {
    std::string title;
    int width = 0;
    int height = 0;
    Colour background;
    UiQueue* ui_queue = nullptr;
};

// The run's services the web view works with; they live until the process ends.
struct WebViewRequest {
    const PageOriginHandler* page_origin = nullptr;
    UiQueue* ui_queue = nullptr;
    ShellLog* shell_log = nullptr;
    StandardLog* standard_log = nullptr;
    Colour background;
};

// The host's part of the run. An empty function is a step the host does not have.
struct HostPorts {
    std::ostream* out = nullptr;  // standard output and error, where the logs write
    std::ostream* err = nullptr;
    // What LogFatal ends the process with.
    std::function<void(int status)> end_process;

    // Before anything else; a failure ends the run with "Error: <text>" and status 0.
    std::function<Result<void>()> prepare_process;
    // Before any window exists; a failure ends the run as above.
    std::function<Result<void>(ShellLog&)> check_runtime;
    // The display, the theme support; a failure ends the run with its text and status 2.
    std::function<Result<void>()> prepare_window_side;
    // From here on the first interrupt or terminate signal goes to the listener.
    std::function<void(InterruptListener&)> arm_interrupts;
    // Created invisible; a failure ends the run with its text and status 2.
    std::function<Result<void>(const WindowRequest&)> create_window;
    // Creates the web view and starts the first navigation. A failure ends the run with its
    // text on standard output and status 1. False: a quit request came while the web view was
    // made, and the loop is to end at once.
    std::function<Result<bool>(const WebViewRequest&)> create_web_view;
    // Resizing follows the window; closing it calls `quit_request` and nothing else.
    std::function<void(std::function<void()> quit_request)> attach_window_handling;
    // Runs until the quit message.
    std::function<void()> run_loop;
    // On the UI thread: posts the quit message.
    std::function<void()> post_quit;
    // Any thread: wakes the UI thread to run the queue's pending operations.
    std::function<void(UiQueue& queue)> wake_ui_thread;
    std::function<void()> destroy_window;
    // Kept with the services for as long as they live (the host's window and web view).
    std::shared_ptr<void> host_state;
};

// Starts, runs and stops the program; returns once the loop has ended or a step failed. The
// services are never destroyed: the start-up task and request threads may outlive the run.
RunEnd RunSequence(AppSettings settings, const HostPorts& host);

// Carries out the writing part of `end`, flushed.
void WriteRunEnd(const RunEnd& end, std::ostream& out, std::ostream& err);

}  // namespace zelnory
