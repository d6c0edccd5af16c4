// The application shell's run operation: opens the main window with its web view, serves
// the page origin and returns once the window has been closed, or a start-up step failed.
// Each host builds its record of host functions and hands it to the core's run sequence.
#pragma once

#include "host/core/run/app_settings.h"
#include "host/core/run/run_sequence.h"

namespace zelnory {

RunEnd Run(AppSettings settings);

}  // namespace zelnory
