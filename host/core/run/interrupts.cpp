#include "host/core/run/interrupts.h"

namespace zelnory {

void AddShutdownAction(InterruptListener& listener, std::function<void()> action) {
    std::lock_guard guard(listener.lock);
    listener.shutdown_actions.push_back(std::move(action));
}

bool HandleInterrupt(InterruptListener& listener) {
    if (listener.fired.exchange(true)) return false;
    if (listener.err) *listener.err << "\nCtrl+C detected. Shutting down...\n" << std::flush;
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard guard(listener.lock);
        actions = listener.shutdown_actions;
    }
    for (auto& action : actions)
        action();
    return true;
}

}  // namespace zelnory
