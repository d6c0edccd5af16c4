// The application shell's run operation: opens the main window with its web view, serves
// the page origin and returns once the window has been closed.
#pragma once

#include "host/core/app_settings.h"
#include "host/core/error.h"
#include "host/core/logs.h"  // WriteErrorLine, for the entry point's report

namespace zelnory {

Result<void> Run(AppSettings settings);

}  // namespace zelnory
