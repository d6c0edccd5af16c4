#include "host/linux/interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace zelnory::linux_host {
namespace {

int g_wake_pipe[2] = {-1, -1};

// Runs on whichever thread the signal lands on: only async-signal-safe work here.
extern "C" void OnSignal(int signal_number) {
    const int saved = errno;
    const char byte = static_cast<char>(signal_number);
    [[maybe_unused]] const auto written = ::write(g_wake_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void ArmInterruptHandling(InterruptListener& listener) {
    if (::pipe2(g_wake_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(g_wake_pipe[1], F_SETFL, O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);

    // The listener lives for the whole run; the thread ends with the process.
    std::thread([&listener] {
        char byte = 0;
        while (true) {
            const auto got = ::read(g_wake_pipe[0], &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            HandleInterrupt(listener);  // a no-op after the first
        }
    }).detach();
}

}  // namespace zelnory::linux_host
