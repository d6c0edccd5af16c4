// The one way a Win32 error code or an HRESULT becomes the program's failure: the context the
// text names, then the system's own words for the code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zelnory::windows_host {

// FormatMessageW's text for a Win32 error or HRESULT, without the trailing line break; with a
// module, that module's message table is asked first (WinHTTP's codes are words of its own,
// not of the system's table). A code nobody has words for reads as its number.
std::string SystemMessage(DWORD code, HMODULE module = nullptr);

// "<context>: <the system's words>"; the words alone where the text shown names no context
// (the installer's boxes show the system's words as they are).
Error Win32Error(std::string_view context, DWORD code, HMODULE module = nullptr);
Error HresultError(std::string_view context, HRESULT result);

// Win32Error for the calling thread's last error.
inline Error LastSystemError(std::string_view context = {}) {
    return Win32Error(context, GetLastError());
}

}  // namespace zelnory::windows_host
