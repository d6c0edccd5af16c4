/*
 * Works out the folder for the web view's browser data and asks the installed runtime's client
 * library to create the environment. The record's user data folder must be filled before
 * StartEnvironment, which passes it to the library. An unreadable module path ends the process,
 * while StartEnvironment hands its failures back as errors for the caller to handle.
 */
#include "host/windows/webview_environment.h"

#include "host/core/run/user_data_folder.h"
#include "host/core/windows/runtime_lookup.h"
#include "host/windows/errors.h"
#include "host/windows/modules.h"
#include "host/windows/process_init.h"
#include "host/windows/registry.h"
#include "host/windows/text.h"
#include "host/windows/webview_checks.h"

namespace zelnory::windows_host {

using namespace webview2;

std::wstring WorkOutUserDataFolder(WebViewRecord& record) {
    const auto path = ModuleFilePath();
    if (!path) EndWithWebViewFailure(record, path.error().message);
    std::wstring app_data;
    // The first call returns the size with the terminating null, the second the length without it,
    // so the last resize trims the null: for "C:\A" 5, then 4. An unset variable gives 0 and
    // leaves app_data empty.
    if (const DWORD size = GetEnvironmentVariableW(L"AppData", nullptr, 0); size > 0) {
        app_data.resize(size);
        app_data.resize(GetEnvironmentVariableW(L"AppData", app_data.data(), size));
    }
    return Wide(UserDataFolder(Narrow(*path), Narrow(app_data), '\\'));
}

// The runtime's client library creates the environment; the completion handler runs later,
// from the UI thread's messages.
Result<void> StartEnvironment(
    WebViewRecord& record, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    ClearRuntimeOverrides();
    auto runtime = FindInstalledRuntime();
    if (!runtime) return std::unexpected(runtime.error());
    // The lookup can succeed and still find no runtime, which is a separate error from a failed
    // lookup.
    if (!*runtime) return zelnory::Fail("no webview2 found");
    if (!IsAbsolute((*runtime)->library_path)) {
        return zelnory::Fail("lpLibFileName must be absolute");
    }
    const std::wstring library_path = Wide((*runtime)->library_path);
    // its own libraries sit beside it
    Library library = LoadLibraryAt(library_path);
    if (!library) return std::unexpected(LastSystemError("Loading DLL failed"));
    auto create =
        library.Symbol<CreateEnvironmentEntry>("CreateWebViewEnvironmentWithOptionsInternal");
    if (!create) {
        return std::unexpected(LastSystemError(
            "Unable to find CreateWebViewEnvironmentWithOptionsInternal entrypoint"));
    }
    const HRESULT result = create(1, 0, record.user_data_folder.c_str(), options, completed);
    // The library stays loaded while it says it is in use.
    auto can_unload = library.Symbol<CanUnloadNowEntry>("DllCanUnloadNow");
    // A missing export counts as in use. This runs before the result is checked, so a failed
    // create call goes through it too.
    if (!can_unload || can_unload() != S_OK) library.Keep();
    if (FAILED(result)) return std::unexpected(HresultError({}, result));
    return {};
}

}  // namespace zelnory::windows_host
