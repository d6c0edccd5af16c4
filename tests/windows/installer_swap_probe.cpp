// zelnory-installer-swap-probe [REPLACEMENT | --after-check REPLACEMENT]
// Runs the host's real runtime prerequisite flow, with its download pointed at the tests'
// loopback server. With REPLACEMENT, that file is moved over the download the moment the
// download has closed it, before the check: the one moment no lock of the host covers.
// With --after-check, the file checked is attacked between its check and its run: REPLACEMENT
// moved over it, the file opened for writing, the file deleted; each try is printed as
// "after check: <try> refused|done"; after any "done" the probe ends there, with status 3.
// Prints "runtime <version text>" or "error <message>".
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "host/core/run/logs.h"
#include "host/core/windows/runtime_prerequisite.h"
#include "host/windows/errors.h"
#include "host/windows/runtime_installer.h"
#include "host/windows/text.h"

namespace {

bool Tell(const char* what, bool done) {
    std::printf("after check: %s %s\n", what, done ? "done" : "refused");
    return done;
}

// What another process could do to the checked file while the host holds it; true when
// anything of it worked.
bool AttackChecked(const std::wstring& path, const std::wstring& replacement) {
    bool any =
        Tell("move", MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    any |= Tell("write", writer != INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    any |= Tell("delete", DeleteFileW(path.c_str()));
    return any;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace zelnory;
    ShellLog log = MakeShellLog(std::cerr, [](int status) { ExitProcess(status); });
    RuntimePrerequisitePorts ports = windows_host::MakeRuntimePrerequisitePorts(log);
    if (argc > 2 && std::wstring{argv[1]} == L"--after-check") {
        const std::wstring replacement = argv[2];
        ports.verify_signature = [verify = ports.verify_signature,
                                  replacement](const DownloadedInstaller& downloaded) {
            Result<VerifiedInstaller> verified = verify(downloaded);
            if (verified && AttackChecked(windows_host::Wide(verified->path), replacement)) {
                std::fflush(stdout);
                ExitProcess(3);  // the file the flow would run is no longer the one checked
            }
            return verified;
        };
    } else if (argc > 1) {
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
