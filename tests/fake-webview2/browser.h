// The objects of one web view as the scenario player reaches them: a controller, its core
// web view and settings share one Browser record.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/windows/webview2_abi.h"
#include "tests/fake-webview2/objects.h"
#include "tests/fake-webview2/scenario.h"

namespace zelnory::fake_webview2 {

struct Browser {
    HWND parent = nullptr;
    std::wstring source = L"about:blank";
    std::optional<HRESULT> source_fails;
    std::uint64_t navigation_id = 0;
    std::vector<std::pair<std::wstring, int>> filters;  // URI pattern, resource context
    std::wstring user_agent;
    bool closed = false;

    // Not owned: the player uses them only while both objects are alive.
    const Counted* webview_object = nullptr;
    wv::ICoreWebView2* webview = nullptr;
    const Counted* controller_object = nullptr;
    wv::ICoreWebView2Controller* controller = nullptr;

    std::map<std::string, HandlerList, std::less<>> webview_handlers;  // by event name
    std::map<std::string, HandlerList, std::less<>> controller_handlers;
};

// Why events cannot reach the browser now, if they cannot.
std::optional<std::string> Unreachable(const Browser& browser);

wv::ICoreWebView2Environment* NewEnvironment();
wv::ICoreWebView2WebResourceResponse* NewResponse(IStream* content, int status, std::wstring reason,
                                                  std::wstring_view headers);

// What the User-Agent of a request is when the page sets none.
std::wstring DefaultUserAgent(std::wstring_view version);

// Each call `done` once the event has run its course (for a request: once it has ended).
void RaiseWebResourceRequested(Browser& browser, const RequestStep& step,
                               std::function<void()> done);
void RaisePermissionRequested(Browser& browser, const PermissionStep& step,
                              std::function<void()> done);
void RaiseNavigationCompleted(Browser& browser, const NavigationStep& step);
void RaiseWebMessageReceived(Browser& browser, const MessageStep& step);
void RaiseAcceleratorKeyPressed(Browser& browser, const KeyStep& step);
void RaiseProcessFailed(Browser& browser, const ProcessFailedStep& step);

}  // namespace zelnory::fake_webview2
