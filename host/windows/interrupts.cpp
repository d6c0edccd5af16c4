#include "host/windows/interrupts.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace zelnory::windows_host {
namespace {

std::atomic<InterruptListener*> g_listener = nullptr;
HANDLE g_signal = nullptr;
std::atomic<bool> g_terminating = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (!g_listener.load()) return FALSE;  // not claimed yet: the default ends the process
    const bool terminate = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    if (terminate) g_terminating = true;
    SetEvent(g_signal);
    // For close, log-off and shutdown the handler never returns: the shutdown runs until the
    // process ends or the system ends it.
    if (terminate) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void ClaimConsoleEvents() {
    g_signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ArmInterruptHandling(InterruptListener& listener) {
    g_listener = &listener;
    // The listener takes the first signal; later ones find it fired and do nothing.
    std::thread([&listener] {
        while (WaitForSingleObject(g_signal, INFINITE) == WAIT_OBJECT_0)
            HandleInterrupt(listener);
    }).detach();
}

}  // namespace zelnory::windows_host
