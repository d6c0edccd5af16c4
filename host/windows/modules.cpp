#include "host/windows/modules.h"

#include "host/windows/errors.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {

Result<std::wstring> ModuleFilePath(HMODULE module) {
    // Long paths reach 32767 characters; the buffer grows until the whole path fits.
    constexpr DWORD kLongest = 32768;
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD size = static_cast<DWORD>(path.size());
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(module, path.data(), size);
        if (length == 0) return std::unexpected(LastSystemError("GetModuleFileNameW"));
        // A path that fills the buffer may have been cut off.
        if (length < size) {
            path.resize(length);
            return path;
        }
        if (size >= kLongest) {
            return std::unexpected(Win32Error("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER));
        }
        path.resize(size * 2 > kLongest ? kLongest : size * 2);
    }
}

Result<std::wstring> ExecutableFolder() {
    auto path = ModuleFilePath(nullptr);
    if (!path) return path;
    const auto slash = path->find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring{} : path->substr(0, slash);
}

Library LoadSystemLibrary(const wchar_t* name) {
    // The search flags cover the library's own imports as well.
    if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return Library(module);
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) return {};
    // A Windows 7 without the search flags: the full path, its imports looked for beside it.
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return Library(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

Library LoadLibraryAt(const std::wstring& path) {
    if (HMODULE module =
            LoadLibraryExW(path.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return Library(module);
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) return {};
    // A Windows 7 without the search flags.
    return Library(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace zelnory::windows_host
