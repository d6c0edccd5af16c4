// The queue of pending operations on the window and the web view: work asked for on another
// thread is appended under a lock and run, in order, by the UI thread when it is woken.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelnory {

struct UiQueue {
    std::thread::id ui_thread = std::this_thread::get_id();
    // Wakes the UI thread (a private window message, an idle source); called outside the lock,
    // once each time the queue goes from empty to holding work.
    std::function<void()> wake;
    std::mutex lock;
    std::vector<std::function<void()>> pending;
};

// On the UI thread the operation runs at once; elsewhere it is queued and the UI thread woken.
void RunOnUiThread(UiQueue& queue, std::function<void()> operation);

// Called by the UI thread when woken: takes the whole queue and runs it in the order queued.
// Operations queued while these run wait for the next wake.
void RunPendingOperations(UiQueue& queue);

}  // namespace zelnory
