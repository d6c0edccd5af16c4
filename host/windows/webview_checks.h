// The web view's checks of what the runtime answers: a failed call ends the process with the
// web view failure report, a refused setting with the settings report.
#pragma once

#include <string>
#include <string_view>

#include "host/windows/errors.h"
#include "host/windows/webview.h"
#include "host/windows/webview_failure.h"

namespace zelnory::windows_host {

[[noreturn]] inline void EndWithWebViewFailure(WebViewRecord& record, std::string_view text) {
    WebViewFailure(*record.standard_log, text);
}

// "<what> failed: <the system's words>"
inline void CheckCall(WebViewRecord& record, HRESULT result, std::string_view what) {
    if (FAILED(result)) {
        EndWithWebViewFailure(record, HresultError(std::string{what} + " failed", result).message);
    }
}

inline void CheckSetting(WebViewRecord& record, HRESULT result, std::string_view what) {
    if (FAILED(result)) {
        SettingsFailure(*record.standard_log,
                        HresultError(std::string{what} + " failed", result).message);
    }
}

}  // namespace zelnory::windows_host
