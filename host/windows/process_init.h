// What runs while the process initialises, before the entry point's own code: the runtime
// overrides cleared, COM on the UI thread, binary standard streams, console control events
// claimed (see interrupts.h).
#pragma once

namespace zelnory::windows_host {

// Sets the five WEBVIEW2_* variables so that no override can come from the user's environment.
void ClearRuntimeOverrides();

}  // namespace zelnory::windows_host
