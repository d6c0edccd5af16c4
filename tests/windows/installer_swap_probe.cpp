// zelnory-installer-swap-probe [REPLACEMENT]
// Runs the host's real runtime prerequisite flow, with its download pointed at the tests'
// loopback server. With REPLACEMENT, that file is moved over the download the moment the
// download has closed it, before the check: the one moment no lock of the host covers.
// Prints "runtime <version text>" or "error <message>".
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "host/core/logs.h"
#include "host/core/runtime_prerequisite.h"
#include "host/windows/runtime_installer.h"
#include "host/windows/system_error.h"
#include "host/windows/text.h"

int wmain(int argc, wchar_t** argv) {
    using namespace zelnory;
    ShellLog log = MakeShellLog(std::cerr, [](int status) { ExitProcess(status); });
    RuntimePrerequisitePorts ports = windows_host::MakeRuntimePrerequisitePorts(log);
    if (argc > 1) {
        const std::wstring replacement = argv[1];
        ports.fetch_bootstrapper = [fetch = ports.fetch_bootstrapper,
                                    replacement]() -> Result<DownloadedInstaller> {
            Result<DownloadedInstaller> downloaded = fetch();
            if (downloaded &&
                !MoveFileExW(replacement.c_str(), windows_host::Wide(downloaded->path).c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
                return Fail("the probe could not swap the download: " +
                            windows_host::SystemMessage(GetLastError()));
            }
            return downloaded;
        };
    }
    const Result<std::string> outcome = CheckWebViewRuntime(ports);
    if (outcome) {
        std::printf("runtime %s\n", outcome->c_str());
    } else {
        std::printf("error %s\n", outcome.error().message.c_str());
    }
    return 0;
}
