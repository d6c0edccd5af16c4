#include "host/windows/installer_download.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <string>

#include "host/windows/bootstrapper_url.h"
#include "host/windows/errors.h"
#include "host/windows/modules.h"
#include "host/windows/owners.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

// WinHTTP is no Known DLL: as an import of the executable it would be looked for in its
// folder first, where a download folder holds whatever was downloaded. It is taken from
// the system folder when the flow first needs it, and stays loaded.
struct WinHttpApi {
    HMODULE module = nullptr;
    decltype(&::WinHttpCrackUrl) crack_url = nullptr;
    decltype(&::WinHttpOpen) open = nullptr;
    decltype(&::WinHttpSetTimeouts) set_timeouts = nullptr;
    decltype(&::WinHttpConnect) connect = nullptr;
    decltype(&::WinHttpOpenRequest) open_request = nullptr;
    decltype(&::WinHttpSetOption) set_option = nullptr;
    decltype(&::WinHttpSendRequest) send_request = nullptr;
    decltype(&::WinHttpReceiveResponse) receive_response = nullptr;
    decltype(&::WinHttpReadData) read_data = nullptr;
    decltype(&::WinHttpCloseHandle) close_handle = nullptr;
};

const Result<WinHttpApi>& WinHttp() {
    static const Result<WinHttpApi> api = []() -> Result<WinHttpApi> {
        WinHttpApi a;
        Library library = LoadSystemLibrary(L"winhttp.dll");
        if (!library || !library.Bind("WinHttpCrackUrl", a.crack_url) ||
            !library.Bind("WinHttpOpen", a.open) ||
            !library.Bind("WinHttpSetTimeouts", a.set_timeouts) ||
            !library.Bind("WinHttpConnect", a.connect) ||
            !library.Bind("WinHttpOpenRequest", a.open_request) ||
            !library.Bind("WinHttpSetOption", a.set_option) ||
            !library.Bind("WinHttpSendRequest", a.send_request) ||
            !library.Bind("WinHttpReceiveResponse", a.receive_response) ||
            !library.Bind("WinHttpReadData", a.read_data) ||
            !library.Bind("WinHttpCloseHandle", a.close_handle)) {
            return std::unexpected(LastSystemError("winhttp.dll"));
        }
        a.module = library.Keep();
        return a;
    }();
    return api;
}

// A WinHTTP handle: one exists only once the library was loaded, and it stays loaded.
struct InternetTraits {
    using Value = HINTERNET;
    static HINTERNET None() { return nullptr; }
    static bool Holds(HINTERNET handle) { return handle != nullptr; }
    static void Free(HINTERNET handle) { WinHttp()->close_handle(handle); }
};
using Internet = Owner<InternetTraits>;

// The HTTP layer's failures are passed on in its own words.
Error LastHttpError() {
    return Error{DownloadFailureText(GetLastError())};
}

std::string TempFilePath() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring path(folder, length);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return Narrow(path + L"MicrosoftEdgeWebview2Setup.exe");
}

Result<void> Download(const std::wstring& url, HANDLE file, std::string& downloaded) {
    const auto& loaded = WinHttp();
    if (!loaded) return std::unexpected(loaded.error());
    const WinHttpApi& api = *loaded;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    wchar_t extra[2048] = {};
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 2048;
    if (!api.crack_url(url.c_str(), 0, 0, &parts)) return std::unexpected(LastHttpError());

    Internet session(api.open(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::unexpected(LastHttpError());
    api.set_timeouts(session.Get(), 0, 0, 0, 0);  // no time limit
    Internet connection(api.connect(session.Get(), host, parts.nPort, 0));
    if (!connection) return std::unexpected(LastHttpError());
    const std::wstring target = std::wstring(path) + extra;
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet request(api.open_request(connection.Get(), L"GET", target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) return std::unexpected(LastHttpError());
    DWORD redirects = 10;
    if (!api.set_option(request.Get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                        sizeof redirects)) {
        return std::unexpected(LastHttpError());
    }
    if (!api.send_request(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
        !api.receive_response(request.Get(), nullptr)) {
        return std::unexpected(LastHttpError());
    }
    // the body goes to the file whatever the status
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!api.read_data(request.Get(), buffer, sizeof buffer, &got)) {
            return std::unexpected(LastHttpError());
        }
        if (got == 0) return {};
        downloaded.append(buffer, got);
        DWORD written = 0;
        if (!WriteFile(file, buffer, got, &written, nullptr))
            return std::unexpected(LastSystemError());
        if (written != got) return std::unexpected(Win32Error({}, ERROR_WRITE_FAULT));
    }
}

}  // namespace

// What was downloaded is kept with the path: until the check opens the file without write or
// delete sharing, the file could still be swapped, and the check compares the two.
Result<DownloadedInstaller> FetchBootstrapper() {
    DownloadedInstaller installer{TempFilePath(), {}};
    Handle file(CreateFileW(Wide(installer.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(LastSystemError());
    if (auto downloaded = Download(Wide(kBootstrapperUrl), file.Get(), installer.contents);
        !downloaded) {
        return std::unexpected(downloaded.error());
    }
    return installer;
}

std::string DownloadFailureText(DWORD code) {
    const auto& api = WinHttp();
    return Win32Error({}, code, api ? api->module : nullptr).message;
}

}  // namespace zelnory::windows_host
