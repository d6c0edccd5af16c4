// zelnory-box-reader TITLE ok|cancel|none [TIMEOUT_MS]
// Waits for a message box with that title, prints its text and its icon kind, then answers it
// as told. Exit status 0 when a box was found, 1 when none came in time.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t title[256] = {};
    wchar_t class_name[64] = {};
    GetWindowTextW(window, title, 256);
    GetClassNameW(window, class_name, 64);
    if (std::wcscmp(class_name, L"#32770") == 0 && std::wcscmp(title, search->title) == 0 &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM data) {
    wchar_t class_name[64] = {};
    GetClassNameW(child, class_name, 64);
    const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    // a box without an icon may still have the static, empty
    if (_wcsicmp(class_name, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0) {
        *reinterpret_cast<bool*>(data) = true;
        return FALSE;
    }
    return TRUE;
}

void PrintUtf8(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    std::fputs(narrow.c_str(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: zelnory-box-reader TITLE ok|cancel|none [TIMEOUT_MS]\n", stderr);
        return 2;
    }
    const DWORD timeout = argc > 3 ? static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) : 30000;
    Search search{argv[1], nullptr};
    const DWORD start = GetTickCount();
    while (!search.found) {
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found) break;
        if (GetTickCount() - start > timeout) return 1;
        Sleep(100);
    }
    wchar_t text[4096] = {};
    GetDlgItemTextW(search.found, 0xFFFF, text, 4096);  // the message box's text
    // buttons present: 1 OK, 2 Cancel
    const bool has_ok = GetDlgItem(search.found, IDOK) != nullptr;
    const bool has_cancel = GetDlgItem(search.found, IDCANCEL) != nullptr;
    bool has_icon = false;
    EnumChildWindows(search.found, FindIcon, reinterpret_cast<LPARAM>(&has_icon));
    PrintUtf8(std::wstring(L"text: ") + text + L"\n");
    std::printf("buttons:%s%s\nicon: %s\n", has_ok ? " ok" : "", has_cancel ? " cancel" : "",
                has_icon ? "yes" : "no");
    std::fflush(stdout);
    if (std::wcscmp(argv[2], L"ok") == 0) PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    if (std::wcscmp(argv[2], L"cancel") == 0) PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
    return 0;
}
