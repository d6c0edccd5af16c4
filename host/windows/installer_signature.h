// The downloaded bootstrapper's check: still the file downloaded, and signed by Microsoft
// (Authenticode through WinTrust, the chain judged again).
#pragma once

#include "host/core/windows/runtime_prerequisite.h"

namespace zelnory::windows_host {

// On success the file stays locked against change until the record's lock goes.
Result<VerifiedInstaller> VerifyBootstrapper(const DownloadedInstaller& downloaded);

}  // namespace zelnory::windows_host
