#include "host/core/run/background_tasks.h"

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace zelnory {

void StartDetachedThread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

void AnswerOnOwnThread(const PageOriginHandler& handler, UiQueue& queue, PageOriginRequest request,
                       AnswerCallbacks steps, const ThreadStarter& start_thread) {
    struct Pending {
        PageOriginRequest request;
        AnswerCallbacks steps;
    };
    // Shared rather than moved into the thread's body: a thread that cannot be started has
    // taken the body with it, and the request must still be answered here.
    auto pending = std::make_shared<Pending>(std::move(request), std::move(steps));
    try {
        start_thread([&handler, &queue, pending] {
            auto& request = pending->request;
            auto& steps = pending->steps;
            auto answer = AnswerPageOriginRequest(handler, request, steps.log_error);
            // The UI thread's operation holds the promise too: once the value is set this
            // thread may end and free what it owns, while the setter is still returning.
            auto delivered = std::make_shared<std::promise<void>>();
            auto done = delivered->get_future();
            RunOnUiThread(queue, [&request, &answer, &steps, delivered] {
                steps.deliver(request, answer);
                delivered->set_value();
            });
            done.wait();
        });
    } catch (const std::system_error& error) {
        Result<PageOriginAnswer> answer = ServerErrorAnswer(
            pending->request, std::string{"cannot start a thread for the request: "} + error.what(),
            pending->steps.log_error);
        RunOnUiThread(queue, [pending, answer = std::move(answer)]() mutable {
            pending->steps.deliver(pending->request, answer);
        });
    }
}

void StartStartupTask(std::function<void(StartupContext)> hook, StartupContext context) {
    if (!hook) return;
    std::thread([hook = std::move(hook), context = std::move(context)] { hook(context); }).detach();
}

}  // namespace zelnory
