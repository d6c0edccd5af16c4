// The run operation on Windows.
#include "host/shell.h"

#include <windows.h>

#include <iostream>
#include <memory>
#include <mutex>

#include "host/core/runtime_prerequisite.h"
#include "host/windows/process_init.h"
#include "host/windows/runtime_installer.h"
#include "host/windows/text.h"

namespace zelnory {

Result<void> Run(AppSettings given) {
    SetLastError(0);
    if (!SetProcessDPIAware()) {
        const DWORD code = GetLastError();
        return Fail("exit status 0: " + std::to_string(code) + " " +
                    windows_host::SystemMessage(code));
    }
    const AppSettings settings = CompleteAppSettings(std::move(given));
    (void)settings;

    static auto output_lock = std::make_shared<std::mutex>();
    static ShellLog shell_log = MakeShellLog(std::cerr, [](int status) { ExitProcess(status); });
    shell_log.lock = output_lock;

    auto runtime = CheckWebViewRuntime(windows_host::MakeRuntimePrerequisitePorts(shell_log));
    if (!runtime) return std::unexpected(runtime.error());

    // The main window and the web view come next; until they exist this build stops here.
    return Fail("the Windows web view host is not part of this build yet");
}

}  // namespace zelnory
