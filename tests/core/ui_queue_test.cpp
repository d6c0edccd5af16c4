/*
 * Checks the hand-over of work to the UI thread, the part played here by the thread that makes
 * each queue. RunOnUiThread runs an operation at once on that thread; from another thread it
 * queues the operation and calls wake if the queue was empty. RunPendingOperations then runs what
 * is queued, in order.
 */
#include "host/core/run/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace zelnory {
namespace {

TEST(UiQueue, RunsAtOnceOnTheUiThread) {
    UiQueue queue;
    int wakes = 0;
    queue.wake = [&] { ++wakes; };
    std::string order;
    RunOnUiThread(queue, [&] { order += "a"; });
    EXPECT_EQ(order, "a");
    EXPECT_EQ(wakes, 0);
    EXPECT_TRUE(queue.pending.empty());
}

TEST(UiQueue, OtherThreadsQueueInOrderAndWakeOnce) {
    UiQueue queue;
    // The wake runs on the queueing thread, so the counter is atomic.
    std::atomic<int> wakes = 0;
    queue.wake = [&] { ++wakes; };
    std::string order;
    std::thread worker([&] {
        for (char c : std::string{"abc"})
            RunOnUiThread(queue, [&order, c] { order += c; });
    });
    worker.join();
    EXPECT_EQ(order, "");  // nothing runs off the UI thread
    EXPECT_EQ(wakes, 1);   // one wake for a queue that went from empty to busy
    RunPendingOperations(queue);
    EXPECT_EQ(order, "abc");
    std::thread([&] { RunOnUiThread(queue, [&] { order += "d"; }); }).join();
    // The drain before this left the queue empty, so one more operation earns a second wake.
    EXPECT_EQ(wakes, 2);
    RunPendingOperations(queue);
    EXPECT_EQ(order, "abcd");
}

TEST(UiQueue, WorkQueuedWhileRunningWaitsForTheNextWake) {
    UiQueue queue;
    queue.wake = [] {};
    std::string order;
    std::thread([&] {
        RunOnUiThread(queue, [&] {
            order += "a";
            // The operation waits here for another thread to queue "b". If operations ran with the
            // queue locked, this join would never return.
            std::thread([&] { RunOnUiThread(queue, [&] { order += "b"; }); }).join();
        });
    }).join();
    RunPendingOperations(queue);
    EXPECT_EQ(order, "a");
    RunPendingOperations(queue);
    EXPECT_EQ(order, "ab");
}

TEST(UiQueue, NothingIsLostUnderManyThreads) {
    UiQueue queue;
    std::atomic<int> wakes = 0;
    queue.wake = [&] { ++wakes; };
    int ran = 0;  // touched on this thread only
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                RunOnUiThread(queue, [&] { ++ran; });
        });
    }
    // the UI thread drains while the others keep queueing
    while (ran < 4000) {
        // A lost operation would keep ran below 4000 and this loop would not end, so a hang here
        // is a failure too.
        RunPendingOperations(queue);
        std::this_thread::yield();
    }
    for (auto& thread : threads)
        thread.join();
    RunPendingOperations(queue);
    EXPECT_EQ(ran, 4000);
    // The number of wakes depends on timing; only the first, on an empty queue, is certain.
    EXPECT_GE(wakes, 1);
}

}  // namespace
}  // namespace zelnory
