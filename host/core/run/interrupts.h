// The one-shot interrupt listener: the first interrupt or terminate signal announces the
// shutdown and runs the shutdown actions; every later one has no effect.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

namespace zelnory {

struct InterruptListener {
    std::ostream* err = nullptr;
    std::atomic<bool> fired = false;
    std::mutex lock;  // guards the actions while one is registered
    std::vector<std::function<void()>> shutdown_actions;
};

void AddShutdownAction(InterruptListener& listener, std::function<void()> action);

// Writes an empty line and "Ctrl+C detected. Shutting down..." and runs the actions in the
// order registered, the first time only. Returns whether this call did so.
bool HandleInterrupt(InterruptListener& listener);

}  // namespace zelnory
