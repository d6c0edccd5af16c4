// Compiled into each executable with its own ZELNORY_BOOTSTRAPPER_URL.
#include "host/windows/bootstrapper_url.h"

namespace zelnory::windows_host {

const char kBootstrapperUrl[] = ZELNORY_BOOTSTRAPPER_URL;

}  // namespace zelnory::windows_host
