#include "host/windows/webview_events.h"

#include "host/core/session/webview_session.h"
#include "host/core/windows/runtime_version.h"
#include "host/windows/errors.h"
#include "host/windows/text.h"
#include "host/windows/webview_checks.h"

namespace zelnory::windows_host {
namespace {

using namespace webview2;

// An ERROR_IO_PENDING from posting a message back is no failure.
constexpr HRESULT kIoPending = 997;

// A move or a resize as if the caption or that border were dragged: posted, so that the move
// or size loop starts from the message loop, not inside an event.
void DragWindow(HWND window, WPARAM hit) {
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(window, WM_NCLBUTTONDOWN, hit, MAKELPARAM(cursor.x, cursor.y));
}

// The session's functions on this host: the Win32 window, the WebView2 controller and view.
WebViewHost SessionHost(WebViewRecord& record) {
    static constexpr EdgeValues<WPARAM> kHitTests{.top = HTTOP,
                                                  .bottom = HTBOTTOM,
                                                  .left = HTLEFT,
                                                  .right = HTRIGHT,
                                                  .top_left = HTTOPLEFT,
                                                  .top_right = HTTOPRIGHT,
                                                  .bottom_left = HTBOTTOMLEFT,
                                                  .bottom_right = HTBOTTOMRIGHT};
    WebViewRecord* r = &record;
    return {
        .show =
            [r] {
                // Off, then on: the controller, made while its window was hidden, paints the
                // page for the first show instead of keeping an empty surface.
                CheckSetting(*r, r->controller->put_IsVisible(FALSE), "put_IsVisible");
                CheckSetting(*r, r->controller->put_IsVisible(TRUE), "put_IsVisible");
                ShowMainWindow(*r->window);
            },
        .reveal = [r] { r->controller->put_IsVisible(TRUE); },  // result ignored
        .activate = [r] { ActivateMainWindow(*r->window); },
        .focus = [] {},  // the window hands its focus to the view whenever it gets it
        .run_script =
            [r](std::string_view script) {
                CheckCall(*r, r->webview->ExecuteScript(Wide(script).c_str(), nullptr),
                          "ExecuteScript");
            },
        .post_to_page =
            [r](std::string_view text) {
                const HRESULT posted = r->webview->PostWebMessageAsString(Wide(text).c_str());
                if (FAILED(posted) && posted != HRESULT_FROM_WIN32(kIoPending)) {
                    EndWithWebViewFailure(
                        *r, HresultError("PostWebMessageAsString failed", posted).message);
                }
            },
        .begin_move = [r] { DragWindow(r->window_handle, HTCAPTION); },
        .begin_resize =
            [r](WindowEdge edge) { DragWindow(r->window_handle, EdgeValue(kHitTests, edge)); },
        .log_error = [r](std::string_view line) { LogError(*r->shell_log, line); },
        .show_stopped_page = {},  // the runtime shows a page of its own
    };
}

HRESULT OnWebMessage(WebViewRecord& record, ICoreWebView2* sender,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
    TaskText message;
    if (HRESULT r = args->TryGetWebMessageAsString(message.Put()); FAILED(r)) {
        // a page may post any value; only texts take part in the protocol
        LogError(*record.shell_log,
                 HresultError("Unable to read the web message as text", r).message);
        return S_OK;
    }
    PageMessage page{.top = std::nullopt,
                     .sender = std::nullopt,
                     .text = Narrow(WideOf(message)),
                     .has_objects = false};

    if (RuntimeAtLeast(record.installed_version, kAdditionalObjectsVersion)) {
        // A runtime this recent has the interface: without it the objects cannot be read.
        ComRef<ICoreWebView2WebMessageReceivedEventArgs2> args2;
        CheckCall(record,
                  ComRef<ICoreWebView2WebMessageReceivedEventArgs>::Borrow(args).As(
                      kIidWebMessageReceivedEventArgs2, args2),
                  "ICoreWebView2WebMessageReceivedEventArgs2");
        ComRef<ICoreWebView2ObjectCollectionView> objects;
        CheckCall(record, args2->get_AdditionalObjects(objects.Put()), "get_AdditionalObjects");
        // An empty collection carries nothing to drop: the message is an ordinary one.
        UINT32 count = 0;
        if (objects) CheckCall(record, objects->get_Count(&count), "get_Count");
        page.has_objects = count > 0;
    }

    TaskText top;
    TaskText source;
    if (HRESULT r = sender->get_Source(top.Put()); FAILED(r)) {
        LogError(*record.shell_log, HresultError("Unable to get source from sender", r).message);
    } else if (HRESULT r2 = args->get_Source(source.Put()); FAILED(r2)) {
        LogError(*record.shell_log, HresultError("Unable to get source from args", r2).message);
    } else {
        page.top = Narrow(WideOf(top));
        page.sender = Narrow(WideOf(source));
    }
    PageMessageArrived(record.session, page);
    return S_OK;
}

HRESULT OnPermission(WebViewRecord& record, ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!record.answer_permissions) return S_OK;
    PermissionKind kind{};
    CheckCall(record, args->get_PermissionKind(&kind), "get_PermissionKind");
    // the web view's own handling for that kind, which asks the user
    CheckCall(record, args->put_State(kPermissionStateDefault), "put_State");
    return S_OK;
}

HRESULT OnNavigationCompleted(WebViewRecord& record) {
    LoadFinished(record.session);
    return S_OK;
}

HRESULT OnProcessFailed(WebViewRecord& record, ICoreWebView2ProcessFailedEventArgs* args) {
    ProcessFailedKind kind{};
    if (HRESULT r = args->get_ProcessFailedKind(&kind); FAILED(r)) {
        LogError(*record.shell_log, HresultError("GetProcessFailedKind", r).message);
        return S_OK;
    }
    // "WebVie2wProcess" as the log has always read: whoever searches the logs looks for it.
    LogError(*record.shell_log, "WebVie2wProcess failed with kind " + std::to_string(kind));
    switch (kind) {
        case kProcessFailedKindBrowserProcessExited:
            MessageBoxW(record.window_handle,
                        L"The WebView2 process crashed and the application needs to be restarted.",
                        L"Error", MB_OK | MB_ICONERROR);
            ExitProcess(0xFFFFFFFFu);
        case kProcessFailedKindRenderProcessExited:
        case kProcessFailedKindFrameRenderProcessExited:
            ContentProcessLost(record.session, {}, ContentLoss::Ended);
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT OnAcceleratorKey(WebViewRecord& record, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    KeyEventKind kind{};
    CheckCall(record, args->get_KeyEventKind(&kind), "get_KeyEventKind");
    if (kind == kKeyEventKindKeyDown || kind == kKeyEventKindSystemKeyDown) {
        PhysicalKeyStatus status{};
        CheckCall(record, args->get_PhysicalKeyStatus(&status), "get_PhysicalKeyStatus");
        if (status.WasKeyDown) return S_OK;  // auto-repeat: left alone
        UINT key = 0;
        CheckCall(record, args->get_VirtualKey(&key), "get_VirtualKey");
        // The window finds no shortcut for it; the key still reaches the page.
        PostMessageW(record.window_handle, WM_KEYDOWN, key, 0);
    }
    CheckCall(record, args->put_Handled(FALSE), "put_Handled");
    return S_OK;
}

// The two parameter types of a handler interface's Invoke.
template <typename>
struct InvokeOf;
template <typename Class, typename First, typename Second>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Class::*)(First, Second)> {
    using FirstType = First;
    using SecondType = Second;
};

// Subscribes a function to one event of the core web view or the controller.
template <typename Source, typename HandlerInterface, typename Function>
void AddEventHandler(WebViewRecord& record, Source* source,
                     HRESULT (STDMETHODCALLTYPE Source::*add)(HandlerInterface*,
                                                              EventRegistrationToken*),
                     const GUID& id, Function function, std::string_view name) {
    using Invoke = InvokeOf<decltype(&HandlerInterface::Invoke)>;
    auto handler =
        MakeHandler<HandlerInterface, typename Invoke::FirstType, typename Invoke::SecondType>(
            id, std::move(function));
    EventRegistrationToken token{};
    CheckCall(record, (source->*add)(handler.Get(), &token), name);
    record.event_tokens.push_back(token);
}

// In this order; no other event is subscribed.
void Subscribe(WebViewRecord& r) {
    ICoreWebView2* webview = r.webview.Get();
    AddEventHandler(
        r, webview, &ICoreWebView2::add_WebMessageReceived, kIidWebMessageReceivedEventHandler,
        [&r](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return OnWebMessage(r, sender, args);
        },
        "add_WebMessageReceived");
    AddEventHandler(
        r, webview, &ICoreWebView2::add_PermissionRequested, kIidPermissionRequestedEventHandler,
        [&r](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return OnPermission(r, args);
        },
        "add_PermissionRequested");
    AddEventHandler(
        r, webview, &ICoreWebView2::add_WebResourceRequested, kIidWebResourceRequestedEventHandler,
        [&r](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            InterceptRequest({.environment = r.environment.Get(),
                              .handler = r.page_origin,
                              .log = r.shell_log,
                              .ui_queue = r.ui_queue},
                             args);
            return S_OK;
        },
        "add_WebResourceRequested");
    AddEventHandler(
        r, webview, &ICoreWebView2::add_NavigationCompleted, kIidNavigationCompletedEventHandler,
        [&r](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            return OnNavigationCompleted(r);
        },
        "add_NavigationCompleted");
    AddEventHandler(
        r, webview, &ICoreWebView2::add_ProcessFailed, kIidProcessFailedEventHandler,
        [&r](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return OnProcessFailed(r, args);
        },
        "add_ProcessFailed");
    AddEventHandler(
        r, webview, &ICoreWebView2::add_ContainsFullScreenElementChanged,
        kIidContainsFullScreenElementChangedEventHandler,
        [](ICoreWebView2*, IUnknown*) { return S_OK; }, "add_ContainsFullScreenElementChanged");
    AddEventHandler(
        r, r.controller.Get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
        kIidAcceleratorKeyPressedEventHandler,
        [&r](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return OnAcceleratorKey(r, args);
        },
        "add_AcceleratorKeyPressed");
}

}  // namespace

void SubscribeWebViewEvents(WebViewRecord& record) {
    record.session = {.host = SessionHost(record), .allowed_origins = {std::string{kPageOrigin}}};
    Subscribe(record);
}

}  // namespace zelnory::windows_host
