/*
 * Brings up the WebView2 web view inside the main window and keeps its bounds and focus in step
 * with that window. CreateWebView starts the environment and then pumps messages; from these the
 * first completion handler asks for a controller, and the second stores the controller and web
 * view in the record and sets the ready flag. Only after that are scripts, settings and request
 * filters applied, with the first navigation last. The handlers and the focus callback hold the
 * WebViewRecord by reference, so it must stay in place and outlive them.
 */
#include "host/windows/webview.h"

#include "host/core/page_origin/page_scripts.h"
#include "host/core/text/hex.h"
#include "host/core/windows/runtime_version.h"
#include "host/windows/environment_options.h"
#include "host/windows/errors.h"
#include "host/windows/registry.h"
#include "host/windows/text.h"
#include "host/windows/webview_checks.h"
#include "host/windows/webview_environment.h"
#include "host/windows/webview_events.h"
#include "host/windows/webview_failure.h"

namespace zelnory::windows_host {
namespace {

using namespace webview2;

// The runtime's check of web sites against a reputation service stays off in this program.
constexpr wchar_t kDisabledFeatures[] = L"msSmartScreenProtection";

// Last step of the asynchronous start. The code after each check uses the pointer untested, so it
// depends on EndWithWebViewFailure not returning.
HRESULT OnControllerCreated(WebViewRecord& record, HRESULT result,
                            ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        // A null controller that comes with a success code is reported as E_POINTER, so the
        // message never shows a success code as the error.
        const HRESULT code = FAILED(result) ? result : E_POINTER;
        EndWithWebViewFailure(record,
                              HresultError("error creating controller with " +
                                               HexDigits(static_cast<std::uint32_t>(code), 8),
                                           code)
                                  .message);
    }
    record.controller = ComRef<ICoreWebView2Controller>::Borrow(controller);
    // An older runtime without this interface fails the query, and start-up goes on without the
    // two calls. Raw pixels let ResizeWebView pass on the client rectangle unconverted.
    ComRef<ICoreWebView2Controller3> controller3;
    if (SUCCEEDED(record.controller.As(kIidController3, controller3))) {
        CheckCall(record, controller3->put_BoundsMode(kBoundsModeUseRawPixels), "put_BoundsMode");
        CheckCall(record, controller3->put_ShouldDetectMonitorScaleChanges(FALSE),
                  "put_ShouldDetectMonitorScaleChanges");
    }
    CheckCall(record, record.controller->get_CoreWebView2(record.webview.Put()),
              "get_CoreWebView2");
    if (!record.webview)
        EndWithWebViewFailure(record, HresultError("get_CoreWebView2 failed", E_POINTER).message);
    // The events are subscribed before the flag is raised, so they are in place before
    // CreateWebView goes on to navigate.
    SubscribeWebViewEvents(record);
    // This is what ends the message loop in CreateWebView.
    record.ready.exchange(true);
    return S_OK;
}

HRESULT OnEnvironmentCreated(WebViewRecord& record, HRESULT result,
                             ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        // Same rule as for the controller, but logged as unsigned decimal: E_POINTER, 0x80004003,
        // reads 2147500035.
        const HRESULT code = FAILED(result) ? result : E_POINTER;
        LogStandard(*record.standard_log,
                    HresultError("[WebView2] Environment creation failed with error code " +
                                     std::to_string(static_cast<unsigned long>(code)),
                                 code)
                        .message);
        // Nothing would ever make the web view ready: start-up ends here.
        EndWithWebViewFailure(record,
                              HresultError("failed to create WebView2 environment", code).message);
    }
    LogStandard(*record.standard_log, "[WebView2] Environment created successfully");
    record.environment = ComRef<ICoreWebView2Environment>::Borrow(environment);
    // The local reference goes away when this function returns, before the controller is ready;
    // the runtime holds its own reference to the handler until it has called it.
    auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>(
        kIidCreateControllerCompletedHandler,
        [&record](HRESULT created, ICoreWebView2Controller* controller) {
            return OnControllerCreated(record, created, controller);
        });
    CheckCall(record,
              record.environment->CreateCoreWebView2Controller(record.window_handle, handler.Get()),
              "CreateCoreWebView2Controller");
    return S_OK;
}

// The runtime refuses partial transparency, so alpha 128 becomes 255 while 0 stays 0.
webview2::Colour WebViewBackground(const zelnory::Colour& colour) {
    // Any alpha from 1 up is opaque for the web view; only 0 is transparent.
    const BYTE alpha = colour.alpha == 0 ? 0 : 255;
    return {.A = alpha, .R = colour.red, .G = colour.green, .B = colour.blue};
}

// Does nothing before the controller exists.
void FocusWebView(WebViewRecord& record) {
    if (!record.controller) return;
    CheckCall(record, record.controller->MoveFocus(kMoveFocusReasonProgrammatic), "MoveFocus");
}

}  // namespace

// Must run on the thread that owns the window, because the runtime delivers its completions
// through that thread's message queue.
bool CreateWebView(WebViewRecord& record) {
    std::wstring features = kDisabledFeatures;
    record.browser_arguments = {L"--disable-features=" + features};
    record.window_handle = record.window->handle;
    record.user_data_folder = WorkOutUserDataFolder(record);

    // Joins the arguments with single spaces and none at the ends: two arguments a and b give "a
    // b".
    std::wstring arguments;
    for (const auto& argument : record.browser_arguments) {
        if (!arguments.empty()) arguments += L' ';
        arguments += argument;
    }
    auto options = MakeEnvironmentOptions({
        .additional_browser_arguments = arguments,
        .language = L"",
        .target_compatible_browser_version = Wide(kRuntimeDiscoveryFloor),
        .allow_single_sign_on = false,
        .exclusive_user_data_folder_access = false,
    });
    auto completed = MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 HRESULT, ICoreWebView2Environment*>(
        kIidCreateEnvironmentCompletedHandler,
        [&record](HRESULT result, ICoreWebView2Environment* environment) {
            return OnEnvironmentCreated(record, result, environment);
        });
    // Catches only a start that fails at once; a later failure arrives in OnEnvironmentCreated.
    if (auto started = StartEnvironment(record, options.Get(), completed.Get()); !started) {
        EndWithWebViewFailure(record, "error calling Webview2Loader: " + started.error().message);
    }

    // The start's third lookup, after the prerequisite's and the environment's: a runtime may
    // have been installed or updated in between, and a lookup is a few registry reads.
    auto runtime = FindInstalledRuntime();
    // A lookup that fails ends the start, while one that succeeds and finds no runtime just leaves
    // installed_version empty.
    if (!runtime)
        EndWithWebViewFailure(record,
                              "error getting Webview2 runtime version: " + runtime.error().message);
    if (*runtime) record.installed_version = (*runtime)->version;

    // The completion handlers and the window procedure run from these messages.
    MSG message{};
    while (!record.ready.load()) {
        // GetMessageW returns 0 for WM_QUIT and -1 for an error, so the result can't be tested as
        // a plain boolean.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!record.ready.load()) {
        // WM_QUIT has already been taken off the queue here; its wParam carries the exit code,
        // which is passed on unchanged.
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }

    // Registered before Navigate, since the script only reaches documents created afterwards. The
    // outer check covers a refusal at the call itself.
    CheckCall(record,
              record.webview->AddScriptToExecuteOnDocumentCreated(
                  Wide(kExternalInvokeScript).c_str(),
                  MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                              HRESULT, LPCWSTR>(
                      kIidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
                      [&record](HRESULT added, LPCWSTR) {
                          // the runtime may refuse the script only later, here
                          CheckCall(record, added, "AddScriptToExecuteOnDocumentCreated");
                          return S_OK;
                      })
                      .Get()),
              "AddScriptToExecuteOnDocumentCreated");

    ComRef<ICoreWebView2Settings> settings;
    // Fetches the settings object once, whichever caller comes first; later calls return at once.
    auto get_settings = [&] {
        if (settings) return;
        CheckSetting(record, record.webview->get_Settings(settings.Put()), "get_Settings");
        if (!settings) CheckSetting(record, E_POINTER, "get_Settings");
    };
    // The version is tested first because a missing Settings6 would count as a failure in
    // CheckSetting.
    if (RuntimeAtLeast(record.installed_version, kSwipeNavigationVersion)) {
        get_settings();
        ComRef<ICoreWebView2Settings6> settings6;
        CheckSetting(record, settings.As(kIidSettings6, settings6), "ICoreWebView2Settings6");
        CheckSetting(record, settings6->put_IsSwipeNavigationEnabled(FALSE),
                     "put_IsSwipeNavigationEnabled");
    }

    // Window resizes that came before the controller existed were ignored by ResizeWebView, so the
    // size is caught up here.
    ResizeWebView(record);

    get_settings();
    CheckSetting(record, settings->put_AreDefaultContextMenusEnabled(FALSE),
                 "put_AreDefaultContextMenusEnabled");
    CheckSetting(record, settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled");
    CheckSetting(record, settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled");
    ComRef<ICoreWebView2Settings3> settings3;
    CheckSetting(record, settings.As(kIidSettings3, settings3), "ICoreWebView2Settings3");
    CheckSetting(record, settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE),
                 "put_AreBrowserAcceleratorKeysEnabled");

    // Passes focus that reaches the window on to the web content.
    record.window->on_focus = [&record] { FocusWebView(record); };

    SetBackgroundBrush(*record.window);
    ComRef<ICoreWebView2Controller2> controller2;
    CheckSetting(record, record.controller.As(kIidController2, controller2),
                 "ICoreWebView2Controller2");
    CheckSetting(
        record,
        controller2->put_DefaultBackgroundColor(WebViewBackground(record.window->background)),
        "put_DefaultBackgroundColor");

    record.answer_permissions = true;

    // The runtime reports only requests that match a filter. Added before Navigate so that the
    // very first page request is covered.
    CheckCall(record, record.webview->AddWebResourceRequestedFilter(L"*", kWebResourceContextAll),
              "AddWebResourceRequestedFilter");
    CheckCall(record, record.webview->Navigate(Wide(kPageOriginStart).c_str()), "Navigate");
    return true;
}

void ResizeWebView(WebViewRecord& record) {
    if (!record.controller) return;
    // A client rectangle starts at 0,0, so an 800 by 600 client area gives bounds 0,0,800,600 and
    // the web view fills it.
    RECT bounds{};
    if (!GetClientRect(record.window_handle, &bounds)) {
        EndWithWebViewFailure(record, LastSystemError("GetClientRect").message);
    }
    CheckCall(record, record.controller->put_Bounds(bounds), "put_Bounds");
}

// The runtime isn't told by Windows that the parent moved, and needs this to place its own popups
// correctly.
void NotifyWebViewMoved(WebViewRecord& record) {
    if (!record.controller) return;
    record.controller->NotifyParentWindowPositionChanged();  // the result is not looked at
}

}  // namespace zelnory::windows_host
