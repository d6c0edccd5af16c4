#include "host/core/run/ui_queue.h"

namespace zelnory {

void RunOnUiThread(UiQueue& queue, std::function<void()> operation) {
    if (std::this_thread::get_id() == queue.ui_thread) {
        operation();
        return;
    }
    bool was_empty = false;
    {
        std::lock_guard guard(queue.lock);
        was_empty = queue.pending.empty();
        queue.pending.push_back(std::move(operation));
    }
    if (was_empty && queue.wake) queue.wake();
}

void RunPendingOperations(UiQueue& queue) {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard guard(queue.lock);
        taken.swap(queue.pending);
    }
    for (auto& operation : taken)
        operation();
}

}  // namespace zelnory
