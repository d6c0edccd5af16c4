// Console control events (Ctrl+C, Ctrl+Break, close, log-off, shutdown): once armed, the first
// one runs the interrupt listener; later ones have no effect.
#pragma once

#include "host/core/run/interrupts.h"

namespace zelnory::windows_host {

// Installs the console handler, while the process initialises; until the listener is armed it
// leaves each event to the system's default handling, which ends the process.
void ClaimConsoleEvents();

// From now on console control events go to the listener, on a thread of their own.
void ArmInterruptHandling(InterruptListener& listener);

}  // namespace zelnory::windows_host
