/*
 * Ends the process with exit code 1 after reporting why the web view cannot go on. A web view
 * failure prints a heading and the text to standard output, then logs one line for each captured
 * stack frame; a settings failure logs its text alone. Neither returns to its caller.
 */
#include "host/windows/webview_failure.h"

#include <cstdint>
#include <iostream>

#include "host/core/text/hex.h"
#include "host/windows/modules.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

// "zelnory.exe+0x1a2b", or the bare address when no module holds it.
std::string DescribeFrame(void* address) {
    HMODULE module = nullptr;
    // The lookup leaves the module's reference count unchanged, so there is no handle to free
    // afterwards.
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        const auto path = ModuleFilePath(module);
        std::wstring_view name = path ? std::wstring_view(*path) : std::wstring_view(L"?");
        if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
            name.remove_prefix(slash + 1);
        }
        // A module handle is its load address, so an address of 0x7ff600001a2b in a module at
        // 0x7ff600000000 gives 0x1a2b.
        const auto offset = static_cast<char*>(address) - reinterpret_cast<char*>(module);
        return Narrow(name) + "+0x" + HexDigits(static_cast<std::uint64_t>(offset), 1);
    }
    return "0x" + HexDigits(reinterpret_cast<std::uintptr_t>(address), 1);
}

// Writes the report without ending the process.
void WriteWebViewFailureReport(StandardLog& log, std::string_view text) {
    std::cout << "[WebView2 Error] " << text << "\n\nStack trace:\n" << std::flush;
    void* frames[62] = {};
    // the frames of this function's callers, not of the report itself
    const USHORT count = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
    for (USHORT i = 0; i < count && frames[i]; ++i)
        LogStandard(log, DescribeFrame(frames[i]));
}

}  // namespace

void WebViewFailure(StandardLog& log, std::string_view text) {
    WriteWebViewFailureReport(log, text);
    // ExitProcess does not unwind the stack, so buffered output is flushed first.
    std::cerr.flush();
    ExitProcess(1);
}

void SettingsFailure(StandardLog& log, std::string_view text) {
    LogStandard(log, text);
    std::cerr.flush();
    ExitProcess(1);
}

}  // namespace zelnory::windows_host
