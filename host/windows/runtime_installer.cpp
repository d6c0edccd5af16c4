#include "host/windows/runtime_installer.h"

#include <windows.h>

#include <string>

#include "host/windows/errors.h"
#include "host/windows/installer_download.h"
#include "host/windows/installer_signature.h"
#include "host/windows/owners.h"
#include "host/windows/registry.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

Result<bool> RunBootstrapper(VerifiedInstaller installer) {
    const std::wstring path = Wide(installer.path);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    Handle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in.Get();
    startup.hStdOutput = null_out.Get();
    startup.hStdError = null_out.Get();
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + path + L"\"";
    const BOOL started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const auto start_error = started ? Error{} : LastSystemError();
    installer.lock.reset();  // it has started, or never will
    if (!started) return std::unexpected(start_error);
    Handle(process.hThread).Reset();  // never used
    Handle child(process.hProcess);
    WaitForSingleObject(child.Get(), INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(child.Get(), &exit_code);
    return exit_code == 0;
}

Result<void> DeleteBootstrapper(std::string_view path) {
    if (!DeleteFileW(Wide(path).c_str())) return std::unexpected(LastSystemError());
    return {};
}

}  // namespace

RuntimePrerequisitePorts MakeRuntimePrerequisitePorts(ShellLog& log) {
    return {
        .find_installed_runtime = [] { return FindInstalledRuntime(); },
        .ask_ok_cancel =
            [](std::string_view text, std::string_view title) {
                return MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), MB_OKCANCEL) ==
                       IDOK;
            },
        .fetch_bootstrapper = FetchBootstrapper,
        .verify_signature = VerifyBootstrapper,
        .run_bootstrapper = RunBootstrapper,
        .delete_file = DeleteBootstrapper,
        .show_error =
            [](std::string_view text, std::string_view title) {
                MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_ICONERROR);
            },
        .log_debug = [&log](std::string_view line) { LogDebug(log, line); },
    };
}

}  // namespace zelnory::windows_host
