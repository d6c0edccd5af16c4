// zelnory-download-text-probe CODE...
// The words a failed download shows for each code, next to what FormatMessageW finds in each
// message table on its own. One line per code, fields split by " | ":
//   <code> | <host's text> | <WinHTTP's table> | <system's table> | <WinINet's table> |
//   <the host's formatting with WinINet's library as the module>
// A table without the code shows "-". WinINet's library holds words for the same codes where
// WinHTTP's may hold none (Wine's has no table): the last field shows the module route.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "host/windows/errors.h"
#include "host/windows/installer_download.h"
#include "host/windows/text.h"

namespace {

std::string Table(HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    const DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring{};
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? "-" : zelnory::windows_host::Narrow(text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace zelnory::windows_host;
    HMODULE wininet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    for (int i = 1; i < argc; ++i) {
        const auto code = static_cast<DWORD>(std::wcstoul(argv[i], nullptr, 10));
        // the host's text first: it loads WinHTTP's library from the system folder
        const std::string host = DownloadFailureText(code);
        HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
        std::printf("%lu | %s | %s | %s | %s | %s\n", static_cast<unsigned long>(code),
                    host.c_str(), winhttp ? Table(winhttp, code).c_str() : "(not loaded)",
                    Table(nullptr, code).c_str(), Table(wininet, code).c_str(),
                    SystemMessage(code, wininet).c_str());
    }
    return 0;
}
