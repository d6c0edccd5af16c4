// Where the running executable lies.
#pragma once

#include <string>

namespace zelnory::linux_host {

// The executable's path as the system resolves it, or "zelnory" where the system does not
// tell it.
std::string ExecutablePath();

}  // namespace zelnory::linux_host
