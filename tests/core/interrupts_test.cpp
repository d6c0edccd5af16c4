/*
 * Checks that an interrupt shuts the program down once. The first HandleInterrupt writes the
 * notice to the listener's stream, runs the actions in the order they were added and returns true;
 * later calls return false and do nothing, from whichever thread they come.
 */
#include "host/core/run/interrupts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace zelnory {
namespace {

TEST(InterruptListener, FirstSignalAnnouncesAndRunsTheActionsInOrder) {
    std::ostringstream err;
    InterruptListener listener;
    listener.err = &err;
    std::string ran;
    AddShutdownAction(listener, [&] { ran += "quit;"; });
    AddShutdownAction(listener, [&] { ran += "second;"; });
    EXPECT_TRUE(HandleInterrupt(listener));
    EXPECT_EQ(err.str(), "\nCtrl+C detected. Shutting down...\n");
    EXPECT_EQ(ran, "quit;second;");
    // later signals have no effect at all
    EXPECT_FALSE(HandleInterrupt(listener));
    EXPECT_FALSE(HandleInterrupt(listener));
    EXPECT_EQ(err.str(), "\nCtrl+C detected. Shutting down...\n");
    EXPECT_EQ(ran, "quit;second;");
}

TEST(InterruptListener, SignalsRacingFromManyThreadsShutDownOnce) {
    std::ostringstream err;
    InterruptListener listener;
    listener.err = &err;
    // Atomic, so the count would stay exact even if the action wrongly ran on two threads at once.
    std::atomic<int> quits = 0;
    AddShutdownAction(listener, [&] { ++quits; });
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { HandleInterrupt(listener); });
    // Joining first makes the threads' writes visible here and leaves nobody writing to err while
    // it is read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(err.str(), "\nCtrl+C detected. Shutting down...\n");
}

}  // namespace
}  // namespace zelnory
