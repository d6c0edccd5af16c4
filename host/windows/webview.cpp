#include "host/windows/webview.h"

#include "host/core/hex.h"
#include "host/core/page_scripts.h"
#include "host/core/runtime_version.h"
#include "host/core/shell_messages.h"
#include "host/core/user_data_folder.h"
#include "host/core/web_message_policy.h"
#include "host/windows/environment_options.h"
#include "host/windows/modules.h"
#include "host/windows/process_init.h"
#include "host/windows/registry.h"
#include "host/windows/text.h"
#include "host/windows/webview_failure.h"

namespace zelnory::windows_host {
namespace {

using namespace webview2;

// The runtime's check of web sites against a reputation service stays off in this program.
constexpr wchar_t kDisabledFeatures[] = L"msSmartScreenProtection";
// An ERROR_IO_PENDING from posting a message back is no failure.
constexpr HRESULT kIoPending = 997;

[[noreturn]] void Fail(WebViewRecord& record, std::string_view text) {
    WebViewFailure(*record.standard_log, text);
}

void Check(WebViewRecord& record, HRESULT result, std::string_view what) {
    if (FAILED(result)) Fail(record, CallFailure(what, result));
}

void CheckSetting(WebViewRecord& record, HRESULT result, std::string_view what) {
    if (FAILED(result)) SettingsFailure(*record.standard_log, CallFailure(what, result));
}

// ---- user data folder and environment --------------------------------------------------

std::wstring WorkOutUserDataFolder(WebViewRecord& record) {
    const auto path = ModuleFilePath();
    if (!path) Fail(record, path.error().message);
    std::wstring app_data;
    if (const DWORD size = GetEnvironmentVariableW(L"AppData", nullptr, 0); size > 0) {
        app_data.resize(size);
        app_data.resize(GetEnvironmentVariableW(L"AppData", app_data.data(), size));
    }
    return Wide(UserDataFolder(Narrow(*path), Narrow(app_data), '\\'));
}

// The runtime's client library creates the environment; the completion handler runs later,
// from the UI thread's messages.
Result<void> StartEnvironment(
    WebViewRecord& record, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    ClearRuntimeOverrides();
    auto runtime = FindInstalledRuntime();
    if (!runtime) return std::unexpected(runtime.error());
    if (!*runtime) return zelnory::Fail("no webview2 found");
    if (!IsAbsolute((*runtime)->library_path)) {
        return zelnory::Fail("lpLibFileName must be absolute");
    }
    const std::wstring library_path = Wide((*runtime)->library_path);
    // its own libraries sit beside it
    Library library = LoadLibraryAt(library_path);
    if (!library) return zelnory::Fail("Loading DLL failed: " + SystemMessage(GetLastError()));
    auto create =
        library.Symbol<CreateEnvironmentEntry>("CreateWebViewEnvironmentWithOptionsInternal");
    if (!create) {
        return zelnory::Fail(
            "Unable to find CreateWebViewEnvironmentWithOptionsInternal entrypoint: " +
            SystemMessage(GetLastError()));
    }
    const HRESULT result = create(1, 0, record.user_data_folder.c_str(), options, completed);
    // The library stays loaded while it says it is in use.
    auto can_unload = library.Symbol<CanUnloadNowEntry>("DllCanUnloadNow");
    if (!can_unload || can_unload() != S_OK) library.Keep();
    if (FAILED(result)) return zelnory::Fail(ResultText(result));
    return {};
}

// ---- events ------------------------------------------------------------------------------

void HandleShellMessage(WebViewRecord& record, const std::string& text) {
    const auto message = ParseShellMessage(text);
    if (!message) return;
    if (message->kind == ShellMessage::Kind::Ready) {
        Check(record, record.webview->ExecuteScript(Wide(kDragStylesScript).c_str(), nullptr),
              "ExecuteScript");
        return;
    }
    static constexpr WPARAM kHitTests[] = {HTTOP,     HTBOTTOM,   HTLEFT,       HTRIGHT,
                                           HTTOPLEFT, HTTOPRIGHT, HTBOTTOMLEFT, HTBOTTOMRIGHT};
    const WPARAM hit = message->kind == ShellMessage::Kind::Move
                           ? HTCAPTION
                           : kHitTests[static_cast<int>(message->edge)];
    POINT cursor{};
    GetCursorPos(&cursor);
    // Posted, so that the move or size loop starts from the message loop, not inside an event.
    ReleaseCapture();
    PostMessageW(record.window_handle, WM_NCLBUTTONDOWN, hit, MAKELPARAM(cursor.x, cursor.y));
}

HRESULT OnWebMessage(WebViewRecord& record, ICoreWebView2* sender,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
    TaskText message;
    if (HRESULT r = args->TryGetWebMessageAsString(message.put()); FAILED(r)) {
        // a page may post any value; only texts take part in the protocol
        LogError(*record.shell_log, "Unable to read the web message as text: " + ResultText(r));
        return S_OK;
    }
    const std::string text = Narrow(message.wide());

    ComRef<ICoreWebView2ObjectCollectionView> objects;
    if (RuntimeAtLeast(record.installed_version, kAdditionalObjectsVersion)) {
        // A runtime this recent has the interface: without it the objects cannot be read.
        ComRef<ICoreWebView2WebMessageReceivedEventArgs2> args2;
        Check(record,
              ComRef<ICoreWebView2WebMessageReceivedEventArgs>::Borrow(args).As(
                  kIidWebMessageReceivedEventArgs2, args2),
              "ICoreWebView2WebMessageReceivedEventArgs2");
        Check(record, args2->get_AdditionalObjects(objects.put()), "get_AdditionalObjects");
        // An empty collection carries nothing to drop: the message is an ordinary one.
        UINT32 count = 0;
        if (objects) Check(record, objects->get_Count(&count), "get_Count");
        if (count == 0) objects.reset();
    }

    TaskText top;
    TaskText source;
    if (HRESULT r = sender->get_Source(top.put()); FAILED(r)) {
        LogError(*record.shell_log, "Unable to get source from sender: " + ResultText(r));
    } else if (HRESULT r2 = args->get_Source(source.put()); FAILED(r2)) {
        LogError(*record.shell_log, "Unable to get source from args: " + ResultText(r2));
    } else {
        const auto decision =
            DecideWebMessage(Narrow(top.wide()), Narrow(source.wide()), record.allowed_origins);
        if (!decision.allowed) {
            LogError(*record.shell_log, decision.log_line);
        } else if (!objects) {
            HandleShellMessage(record, text);
        }
        // with objects: a file drop, which this program does not take
    }
    objects.reset();

    // The top-level document gets its own message back, whatever became of it.
    const HRESULT posted = record.webview->PostWebMessageAsString(message.wide().c_str());
    if (FAILED(posted) && posted != HRESULT_FROM_WIN32(kIoPending)) {
        Fail(record, CallFailure("PostWebMessageAsString", posted));
    }
    return S_OK;
}

HRESULT OnPermission(WebViewRecord& record, ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!record.answer_permissions) return S_OK;
    PermissionKind kind{};
    Check(record, args->get_PermissionKind(&kind), "get_PermissionKind");
    // the web view's own handling for that kind, which asks the user
    Check(record, args->put_State(kPermissionStateDefault), "put_State");
    return S_OK;
}

HRESULT OnNavigationCompleted(WebViewRecord& record) {
    if (record.has_started) return S_OK;
    record.has_started = true;
    // Off, then on: the controller, made while its window was hidden, paints the page for the
    // first show instead of keeping an empty surface.
    CheckSetting(record, record.controller->put_IsVisible(FALSE), "put_IsVisible");
    CheckSetting(record, record.controller->put_IsVisible(TRUE), "put_IsVisible");
    ShowMainWindow(*record.window);
    return S_OK;
}

HRESULT OnProcessFailed(WebViewRecord& record, ICoreWebView2ProcessFailedEventArgs* args) {
    ProcessFailedKind kind{};
    if (HRESULT r = args->get_ProcessFailedKind(&kind); FAILED(r)) {
        LogError(*record.shell_log, "GetProcessFailedKind: " + ResultText(r));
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
            if (!record.has_started) record.controller->put_IsVisible(TRUE);  // result ignored
            if (!record.window->has_been_shown) ActivateMainWindow(*record.window);
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT OnAcceleratorKey(WebViewRecord& record, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    KeyEventKind kind{};
    Check(record, args->get_KeyEventKind(&kind), "get_KeyEventKind");
    if (kind == kKeyEventKindKeyDown || kind == kKeyEventKindSystemKeyDown) {
        PhysicalKeyStatus status{};
        Check(record, args->get_PhysicalKeyStatus(&status), "get_PhysicalKeyStatus");
        if (status.WasKeyDown) return S_OK;  // auto-repeat: left alone
        UINT key = 0;
        Check(record, args->get_VirtualKey(&key), "get_VirtualKey");
        // The window finds no shortcut for it; the key still reaches the page.
        PostMessageW(record.window_handle, WM_KEYDOWN, key, 0);
    }
    Check(record, args->put_Handled(FALSE), "put_Handled");
    return S_OK;
}

// ---- creation ------------------------------------------------------------------------------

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
    Check(record, (source->*add)(handler.get(), &token), name);
}

// In this order; no other event is subscribed.
void Subscribe(WebViewRecord& r) {
    ICoreWebView2* webview = r.webview.get();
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
            InterceptRequest({.environment = r.environment.get(),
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
        r, r.controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
        kIidAcceleratorKeyPressedEventHandler,
        [&r](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return OnAcceleratorKey(r, args);
        },
        "add_AcceleratorKeyPressed");
}

HRESULT OnControllerCreated(WebViewRecord& record, HRESULT result,
                            ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        const HRESULT code = FAILED(result) ? result : E_POINTER;
        Fail(record, "error creating controller with " +
                         HexDigits(static_cast<std::uint32_t>(code), 8) + ": " + ResultText(code));
    }
    record.controller = ComRef<ICoreWebView2Controller>::Borrow(controller);
    ComRef<ICoreWebView2Controller3> controller3;
    if (SUCCEEDED(record.controller.As(kIidController3, controller3))) {
        Check(record, controller3->put_BoundsMode(kBoundsModeUseRawPixels), "put_BoundsMode");
        Check(record, controller3->put_ShouldDetectMonitorScaleChanges(FALSE),
              "put_ShouldDetectMonitorScaleChanges");
    }
    Check(record, record.controller->get_CoreWebView2(record.webview.put()), "get_CoreWebView2");
    if (!record.webview) Fail(record, CallFailure("get_CoreWebView2", E_POINTER));
    Subscribe(record);
    record.ready.exchange(true);
    return S_OK;
}

HRESULT OnEnvironmentCreated(WebViewRecord& record, HRESULT result,
                             ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        const HRESULT code = FAILED(result) ? result : E_POINTER;
        LogStandard(*record.standard_log,
                    "[WebView2] Environment creation failed with error code " +
                        std::to_string(static_cast<unsigned long>(code)) + ": " + ResultText(code));
        // Nothing would ever make the web view ready: start-up ends here.
        Fail(record, "failed to create WebView2 environment: " + ResultText(code));
    }
    LogStandard(*record.standard_log, "[WebView2] Environment created successfully");
    record.environment = ComRef<ICoreWebView2Environment>::Borrow(environment);
    auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>(
        kIidCreateControllerCompletedHandler,
        [&record](HRESULT created, ICoreWebView2Controller* controller) {
            return OnControllerCreated(record, created, controller);
        });
    Check(record,
          record.environment->CreateCoreWebView2Controller(record.window_handle, handler.get()),
          "CreateCoreWebView2Controller");
    return S_OK;
}

webview2::Colour WebViewBackground(const zelnory::Colour& colour) {
    // Any alpha from 1 up is opaque for the web view; only 0 is transparent.
    const BYTE alpha = colour.alpha == 0 ? 0 : 255;
    return {.A = alpha, .R = colour.red, .G = colour.green, .B = colour.blue};
}

}  // namespace

bool CreateWebView(WebViewRecord& record) {
    std::wstring features = kDisabledFeatures;
    record.browser_arguments = {L"--disable-features=" + features};
    record.window_handle = record.window->handle;
    record.user_data_folder = WorkOutUserDataFolder(record);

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
    if (auto started = StartEnvironment(record, options.get(), completed.get()); !started) {
        Fail(record, "error calling Webview2Loader: " + started.error().message);
    }

    // The start's third lookup, after the prerequisite's and the environment's: a runtime may
    // have been installed or updated in between, and a lookup is a few registry reads.
    auto runtime = FindInstalledRuntime();
    if (!runtime)
        Fail(record, "error getting Webview2 runtime version: " + runtime.error().message);
    if (*runtime) record.installed_version = (*runtime)->version;

    // The completion handlers and the window procedure run from these messages.
    MSG message{};
    while (!record.ready.load()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!record.ready.load()) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }

    Check(record,
          record.webview->AddScriptToExecuteOnDocumentCreated(
              Wide(kExternalInvokeScript).c_str(),
              MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                          LPCWSTR>(kIidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                   [&record](HRESULT added, LPCWSTR) {
                                       // the runtime may refuse the script only later, here
                                       Check(record, added, "AddScriptToExecuteOnDocumentCreated");
                                       return S_OK;
                                   })
                  .get()),
          "AddScriptToExecuteOnDocumentCreated");

    ComRef<ICoreWebView2Settings> settings;
    auto get_settings = [&] {
        if (settings) return;
        CheckSetting(record, record.webview->get_Settings(settings.put()), "get_Settings");
        if (!settings) CheckSetting(record, E_POINTER, "get_Settings");
    };
    if (RuntimeAtLeast(record.installed_version, kSwipeNavigationVersion)) {
        get_settings();
        ComRef<ICoreWebView2Settings6> settings6;
        CheckSetting(record, settings.As(kIidSettings6, settings6), "ICoreWebView2Settings6");
        CheckSetting(record, settings6->put_IsSwipeNavigationEnabled(FALSE),
                     "put_IsSwipeNavigationEnabled");
    }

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

    Check(record, record.webview->AddWebResourceRequestedFilter(L"*", kWebResourceContextAll),
          "AddWebResourceRequestedFilter");
    Check(record, record.webview->Navigate(Wide(kPageOriginStart).c_str()), "Navigate");
    return true;
}

void ResizeWebView(WebViewRecord& record) {
    if (!record.controller) return;
    RECT bounds{};
    if (!GetClientRect(record.window_handle, &bounds)) {
        Fail(record, "GetClientRect: " + SystemMessage(GetLastError()));
    }
    Check(record, record.controller->put_Bounds(bounds), "put_Bounds");
}

void NotifyWebViewMoved(WebViewRecord& record) {
    if (!record.controller) return;
    record.controller->NotifyParentWindowPositionChanged();  // the result is not looked at
}

void FocusWebView(WebViewRecord& record) {
    if (!record.controller) return;
    Check(record, record.controller->MoveFocus(kMoveFocusReasonProgrammatic), "MoveFocus");
}

}  // namespace zelnory::windows_host
