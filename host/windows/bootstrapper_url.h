// Where the runtime bootstrapper is downloaded from. Fixed when each executable is built: the
// shipped program has the published address, the test builds a loopback port of their own.
#pragma once

namespace zelnory::windows_host {

extern const char kBootstrapperUrl[];

}  // namespace zelnory::windows_host
