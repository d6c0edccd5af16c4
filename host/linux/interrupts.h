// SIGINT, SIGTERM and SIGHUP stand in for the console's control events: once armed, the
// first one runs the interrupt listener; later ones have no effect.
#pragma once

#include "host/core/run/interrupts.h"

namespace zelnory::linux_host {

// Claims the three signals for the listener (before this, they end the process as usual)
// and starts the thread that waits for them.
void ArmInterruptHandling(InterruptListener& listener);

}  // namespace zelnory::linux_host
