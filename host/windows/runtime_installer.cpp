#include "host/windows/runtime_installer.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <expected>
#include <memory>
#include <string>

#include "host/windows/bootstrapper_url.h"
#include "host/windows/modules.h"
#include "host/windows/owners.h"
#include "host/windows/registry.h"
#include "host/windows/system_error.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

// WinHTTP, WinTrust and CryptoAPI are no Known DLLs: as imports of the executable they would be
// looked for in its folder first, where a download folder holds whatever was downloaded. They
// are taken from the system folder when the flow first needs them, and stay loaded.
Error MissingLibrary(std::string_view name) {
    return Win32Error(name, GetLastError());
}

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
            return std::unexpected(MissingLibrary("winhttp.dll"));
        }
        a.module = library.Keep();
        return a;
    }();
    return api;
}

struct TrustApi {
    decltype(&::WinVerifyTrust) verify_trust = nullptr;
    decltype(&::WTHelperProvDataFromStateData) provider_data = nullptr;
    decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;
    decltype(&::CertGetNameStringW) certificate_name = nullptr;
};

const Result<TrustApi>& Trust() {
    static const Result<TrustApi> api = []() -> Result<TrustApi> {
        TrustApi a;
        Library wintrust = LoadSystemLibrary(L"wintrust.dll");
        if (!wintrust || !wintrust.Bind("WinVerifyTrust", a.verify_trust) ||
            !wintrust.Bind("WTHelperProvDataFromStateData", a.provider_data) ||
            !wintrust.Bind("WTHelperGetProvSignerFromChain", a.signer)) {
            return std::unexpected(MissingLibrary("wintrust.dll"));
        }
        Library crypt32 = LoadSystemLibrary(L"crypt32.dll");
        if (!crypt32 || !crypt32.Bind("CertGetNameStringW", a.certificate_name)) {
            return std::unexpected(MissingLibrary("crypt32.dll"));
        }
        wintrust.Keep();
        crypt32.Keep();
        return a;
    }();
    return api;
}

struct Internet {
    const WinHttpApi& api;
    HINTERNET value = nullptr;
    Internet(const WinHttpApi& functions, HINTERNET handle) : api(functions), value(handle) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (value) api.close_handle(value);
    }
};

// The system's and the HTTP layer's failures are passed on in their own words.
Error LastError() {
    return Win32Error({}, GetLastError());
}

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

    Internet session(api, api.open(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.value) return std::unexpected(LastHttpError());
    api.set_timeouts(session.value, 0, 0, 0, 0);  // no time limit
    Internet connection(api, api.connect(session.value, host, parts.nPort, 0));
    if (!connection.value) return std::unexpected(LastHttpError());
    const std::wstring target = std::wstring(path) + extra;
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet request(
        api, api.open_request(connection.value, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                              WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request.value) return std::unexpected(LastHttpError());
    DWORD redirects = 10;
    if (!api.set_option(request.value, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                        sizeof redirects)) {
        return std::unexpected(LastHttpError());
    }
    if (!api.send_request(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
        !api.receive_response(request.value, nullptr)) {
        return std::unexpected(LastHttpError());
    }
    // the body goes to the file whatever the status
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!api.read_data(request.value, buffer, sizeof buffer, &got)) {
            return std::unexpected(LastHttpError());
        }
        if (got == 0) return {};
        downloaded.append(buffer, got);
        DWORD written = 0;
        if (!WriteFile(file, buffer, got, &written, nullptr)) return std::unexpected(LastError());
        if (written != got) return std::unexpected(Win32Error({}, ERROR_WRITE_FAULT));
    }
}

// What was downloaded is kept with the path: until the check opens the file without write or
// delete sharing, the file could still be swapped, and the check compares the two.
Result<DownloadedInstaller> FetchBootstrapper() {
    DownloadedInstaller installer{TempFilePath(), {}};
    Handle file(CreateFileW(Wide(installer.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.value == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
    if (auto downloaded = Download(Wide(kBootstrapperUrl), file.value, installer.contents);
        !downloaded) {
        return std::unexpected(downloaded.error());
    }
    return installer;
}

// Reads the file through the open handle, which no one can write through any more, and
// compares it with the download; leaves the handle at the file's start.
Result<bool> SameAsDownloaded(HANDLE file, const std::string& downloaded) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return std::unexpected(LastError());
    if (static_cast<unsigned long long>(size.QuadPart) != downloaded.size()) return false;
    std::string buffer(65536, '\0');
    std::size_t offset = 0;
    while (offset < downloaded.size()) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return std::unexpected(LastError());
        }
        if (got == 0 || downloaded.compare(offset, got, buffer, 0, got) != 0) return false;
        offset += got;
    }
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return std::unexpected(LastError());
    }
    return true;
}

// Chain faults that no Authenticode verdict accepts. Wine's WinVerifyTrust passes a chain
// ending in an untrusted root or in no root at all, so the chain it built is judged here again.
struct ChainFault {
    DWORD status;
    HRESULT code;
};
constexpr ChainFault kChainFaults[] = {
    {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
    {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
    {CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
    {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
};

// The organisation of the verified signature's leaf certificate, or the code of the fault
// of its chain.
std::expected<std::wstring, HRESULT> SignerOrganisation(const TrustApi& api, HANDLE state_data) {
    CRYPT_PROVIDER_DATA* provider = api.provider_data(state_data);
    CRYPT_PROVIDER_SGNR* signer = provider ? api.signer(provider, 0, FALSE, 0) : nullptr;
    if (!signer || !signer->pChainContext || signer->csCertChain == 0 || !signer->pasCertChain) {
        return std::unexpected(CERT_E_CHAINING);
    }
    const DWORD status = signer->pChainContext->TrustStatus.dwErrorStatus;
    for (const ChainFault& fault : kChainFaults) {
        if (status & fault.status) return std::unexpected(fault.code);
    }
    PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    wchar_t name[256] = {};
    api.certificate_name(certificate, CERT_NAME_ATTR_TYPE, 0,
                         const_cast<char*>(szOID_ORGANIZATION_NAME), name, 256);
    return name;
}

// Between the signature check and the installer's start nobody may change or replace the
// file: it stays open without write or delete sharing, held by the verified record's lock.
Result<VerifiedInstaller> VerifyBootstrapper(const DownloadedInstaller& downloaded) {
    const auto& loaded = Trust();
    if (!loaded) return std::unexpected(loaded.error());
    const TrustApi& api = *loaded;
    const auto wide = Wide(downloaded.path);
    Handle held(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (held.value == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
    const Result<bool> same = SameAsDownloaded(held.value, downloaded.contents);
    if (!same) return std::unexpected(same.error());
    if (!*same) return Fail("the runtime installer changed after its download");
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    file.hFile = held.value;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG verdict = api.verify_trust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    std::expected<std::wstring, HRESULT> organisation =
        std::unexpected(static_cast<HRESULT>(verdict));
    if (verdict == ERROR_SUCCESS) organisation = SignerOrganisation(api, data.hWVTStateData);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    api.verify_trust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (!organisation) {
        return std::unexpected(
            HresultError("the runtime installer is not validly signed", organisation.error()));
    }
    if (*organisation != L"Microsoft Corporation") {
        return Fail("the runtime installer is not signed by Microsoft (signed by \"" +
                    Narrow(*organisation) + "\")");
    }
    return VerifiedInstaller{downloaded.path, std::make_shared<Handle>(std::move(held))};
}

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
    startup.hStdInput = null_in.value;
    startup.hStdOutput = null_out.value;
    startup.hStdError = null_out.value;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + path + L"\"";
    const BOOL started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const auto start_error = started ? Error{} : LastError();
    installer.lock.reset();  // it has started, or never will
    if (!started) return std::unexpected(start_error);
    Handle(process.hThread).Close();  // never used
    Handle child(process.hProcess);
    WaitForSingleObject(child.value, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(child.value, &exit_code);
    return exit_code == 0;
}

Result<void> DeleteBootstrapper(std::string_view path) {
    if (!DeleteFileW(Wide(path).c_str())) return std::unexpected(LastError());
    return {};
}

}  // namespace

std::string DownloadFailureText(DWORD code) {
    const auto& api = WinHttp();
    return Win32Error({}, code, api ? api->module : nullptr).message;
}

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
