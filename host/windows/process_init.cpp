#include "host/windows/process_init.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>

#include "host/windows/interrupts.h"
#include "host/windows/owners.h"

namespace zelnory::windows_host {
namespace {

// Libraries loaded by bare name from now on, by this program or by the system's libraries on
// its behalf, come from the system folder only, never from the executable's folder. (The
// function is looked up: a Windows 7 without the update that brought it has none.)
void SearchSystemFolderOnly() {
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel ? reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
                            GetProcAddress(kernel, "SetDefaultDllDirectories")))
                      : nullptr;
    if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// COM on the UI thread for the rest of the process, never uninitialised: the web view's objects
// live until the process ends, and uninitialising COM at exit would let it unload the runtime's
// library while the runtime's own threads still run its code.
void KeepComApartment() {
    static const ComApartment* const apartment = new ComApartment(COINIT_APARTMENTTHREADED);
    (void)apartment;
}

struct ProcessInit {
    ProcessInit() {
        SearchSystemFolderOnly();
        ClearRuntimeOverrides();
        // Lines end with a line feed only, exactly as written.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        // The initial thread is the UI thread; a failure here does not stop start-up.
        KeepComApartment();
        ClaimConsoleEvents();
    }
};

const ProcessInit g_process_init;

}  // namespace

void ClearRuntimeOverrides() {
    SetEnvironmentVariableW(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"");
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"");
    SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"");
}

}  // namespace zelnory::windows_host
