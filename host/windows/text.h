// UTF-8 <-> UTF-16 for the Win32 calls, and the system's words for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zelnory::windows_host {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// FormatMessageW's text for a Win32 error or HRESULT, without the trailing line break; with a
// module, that module's message table is asked first (WinHTTP's codes are words of its own,
// not of the system's table). A code nobody has words for reads as its number.
std::string SystemMessage(DWORD code, HMODULE module = nullptr);

// The same for a COM result code.
std::string ResultText(HRESULT result);

}  // namespace zelnory::windows_host
