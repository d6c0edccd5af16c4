// The shell's work off the UI thread: each page-origin request answered on a thread of its
// own with the answer handed back on the UI thread, and the start-up hook.
#pragma once

#include <functional>
#include <string_view>

#include "host/core/error.h"
#include "host/core/page_origin/page_origin.h"
#include "host/core/run/app_settings.h"
#include "host/core/run/ui_queue.h"

namespace zelnory {

struct AnswerCallbacks {
    std::function<void(std::string_view)> log_error;
    // On the UI thread, exactly once, whatever the handler made of the request.
    std::function<void(const PageOriginRequest&, Result<PageOriginAnswer>&)> deliver;
};

// Runs the body on a thread of its own that nobody waits for; throws std::system_error, as
// std::thread does, when no thread can be started.
using ThreadStarter = std::function<void(std::function<void()>)>;
void StartDetachedThread(std::function<void()> body);

// Starts one thread for the request. It waits until its answer has been delivered, then
// ends. The handler and the queue must outlive every request. A request whose thread cannot
// be started is answered with a logged 500, delivered like any other answer.
void AnswerOnOwnThread(const PageOriginHandler& handler, UiQueue& queue, PageOriginRequest request,
                       AnswerCallbacks steps,
                       const ThreadStarter& start_thread = StartDetachedThread);

// The start-up hook runs concurrently with the main loop and is never waited for.
void StartStartupTask(std::function<void(StartupContext)> hook, StartupContext context);

}  // namespace zelnory
