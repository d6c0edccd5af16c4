// The two fatal reports of the web view: a web view failure (its text on standard output,
// then the calling frames on the standard log) and a refused setting (one standard-log
// line). Both end the process with exit status 1.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/core/run/logs.h"

namespace zelnory::windows_host {

[[noreturn]] void WebViewFailure(StandardLog& log, std::string_view text);
[[noreturn]] void SettingsFailure(StandardLog& log, std::string_view text);

}  // namespace zelnory::windows_host
