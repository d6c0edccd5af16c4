// What runs while the process initialises, before the entry point's own code: the runtime
// overrides cleared, COM on the UI thread, binary standard streams, console control events.
#pragma once

#include "host/core/interrupts.h"

namespace zelnory::windows_host {

// Sets the five WEBVIEW2_* variables so that no override can come from the user's environment.
void ClearRuntimeOverrides();

// From now on console control events go to the listener; before, they end the process as
// the system's default handling does.
void ArmConsoleInterrupts(InterruptListener& listener);

}  // namespace zelnory::windows_host
