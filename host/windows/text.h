// UTF-8 <-> UTF-16 for the Win32 calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zelnory::windows_host {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace zelnory::windows_host
