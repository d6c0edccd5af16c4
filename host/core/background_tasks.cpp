#include "host/core/background_tasks.h"

#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace zelnory {

void AnswerOnOwnThread(const PageOriginHandler& handler, UiQueue& queue, PageOriginRequest request,
                       BackgroundAnswer steps) {
    std::thread([&handler, &queue, request = std::move(request),
                 steps = std::move(steps)]() mutable {
        if (steps.prepare) steps.prepare(request);
        auto answer = AnswerPageOriginRequest(handler, request, steps.log_error);
        // The UI thread's operation holds the promise too: once the value is set this thread
        // may end and free what it owns, while the setter is still returning.
        auto delivered = std::make_shared<std::promise<void>>();
        auto done = delivered->get_future();
        RunOnUiThread(queue, [&request, &answer, &steps, delivered] {
            steps.deliver(request, answer);
            delivered->set_value();
        });
        done.wait();
    }).detach();
}

void StartStartupTask(std::function<void(StartupContext)> hook, StartupContext context) {
    if (!hook) return;
    std::thread([hook = std::move(hook), context = std::move(context)] { hook(context); }).detach();
}

}  // namespace zelnory
