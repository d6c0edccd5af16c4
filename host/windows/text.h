// UTF-8 <-> UTF-16 for the Win32 calls, and the system's words for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zelnory::windows_host {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// FormatMessageW's text for a Win32 error or HRESULT, without the trailing line break.
std::string SystemMessage(DWORD code);

// The same for a COM result code.
std::string ResultText(HRESULT result);

}  // namespace zelnory::windows_host
