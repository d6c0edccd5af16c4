// zelnory-fake-webview2-probe LIBRARY [--double-release] [--leak] [--other-thread]
// The smallest host of a WebView2 runtime client library: it drives the stand-in the way the
// Windows host does (options, completion handlers, event handlers, Navigate, a page-origin
// request answered through a deferral) and prints one line for each thing it sees.
// --double-release releases a completed deferral once too often; --leak keeps the controller;
// --other-thread asks for the document title from a thread of its own before closing.
// Exit status: 0 after a close, 3 when the export fails, 4 and 5 when the environment or the
// controller handler is given a failure.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "host/windows/webview2_abi.h"

namespace wv = zelnory::webview2;

namespace {

constexpr UINT kAnswerMessage = WM_APP + 7;

void Print(const std::wstring& line) {
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

std::wstring Hex(HRESULT result) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(static_cast<ULONG>(result)));
    return text;
}

// Takes a string the runtime allocated.
std::wstring Take(LPWSTR text) {
    std::wstring copy = text ? text : L"(null)";
    CoTaskMemFree(text);
    return copy;
}

template <typename Interface>
void ReleaseOnce(Interface*& object) {
    if (object) std::exchange(object, nullptr)->Release();
}

// A completion or event handler whose Invoke runs a function.
template <typename Interface, typename... Args>
class Handler final : public Interface {
public:
    Handler(const GUID& iid, std::function<HRESULT(Args...)> function)
        : iid_(iid), function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, iid_)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG now = --count_;
        if (now == 0) delete this;
        return now;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    const GUID& iid_;
    std::function<HRESULT(Args...)> function_;
    std::atomic<ULONG> count_{1};
};

class Options final : public wv::ICoreWebView2EnvironmentOptions,
                      public wv::ICoreWebView2EnvironmentOptions2 {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, wv::kIidEnvironmentOptions)) {
            *out = static_cast<wv::ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(iid, wv::kIidEnvironmentOptions2)) {
            *out = static_cast<wv::ICoreWebView2EnvironmentOptions2*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG now = --count_;
        if (now == 0) delete this;
        return now;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return Give(value, L"--probe-flag");
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return Give(value, L"en-GB"); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return Give(value, L"110.0.1587.40");
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL) override { return E_NOTIMPL; }

private:
    static HRESULT Give(LPWSTR* out, const wchar_t* text) {
        const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*out) return E_OUTOFMEMORY;
        std::memcpy(*out, text, bytes);
        return S_OK;
    }

    std::atomic<ULONG> count_{1};
};

struct Probe {
    HWND window = nullptr;
    bool double_release = false;
    bool leak = false;
    bool other_thread = false;
    wv::ICoreWebView2Environment* environment = nullptr;
    wv::ICoreWebView2Controller* controller = nullptr;
    wv::ICoreWebView2* webview = nullptr;
    wv::ICoreWebView2Settings* settings = nullptr;
};

Probe probe;

// A page-origin request waiting for its answer.
struct Pending {
    std::wstring uri;
    wv::ICoreWebView2WebResourceResponse* response;
    wv::ICoreWebView2Deferral* deferral;
};

void Answer(Pending* pending) {
    // "/" is served from a stream positioned past a prefix that must not be sent
    std::string data;
    std::size_t skip = 0;
    if (pending->uri == L"http://zelnory.localhost/blob") {
        for (int i = 0; i < 256; ++i)
            data += static_cast<char>(i);
    } else {
        data = "SKIP<!doctype html><title>probe</title><p>stand-in \xe2\x9c\x93</p>";
        skip = 4;
    }
    wv::ICoreWebView2HttpResponseHeaders* headers = nullptr;
    pending->response->get_Headers(&headers);
    headers->AppendHeader(L"Content-Type", L"text/html; charset=utf-8");
    headers->AppendHeader(L"X-Probe", L"one");
    headers->AppendHeader(L"X-Probe", L"two");
    headers->Release();
    pending->response->put_StatusCode(200);
    pending->response->put_ReasonPhrase(L"OK");
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(data.data()),
                                        static_cast<UINT>(data.size()));
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(skip);
    stream->Seek(offset, STREAM_SEEK_SET, nullptr);
    pending->response->put_Content(stream);
    stream->Release();
    Print(L"complete: " + Hex(pending->deferral->Complete()));
    pending->deferral->Release();
    if (probe.double_release)
        Print(L"released again: " + std::to_wstring(pending->deferral->Release()));
    pending->response->Release();
    delete pending;
}

HRESULT OnRequest(wv::ICoreWebView2*, wv::ICoreWebView2WebResourceRequestedEventArgs* args) {
    wv::ICoreWebView2WebResourceRequest* request = nullptr;
    args->get_Request(&request);
    LPWSTR uri_text = nullptr;
    request->get_Uri(&uri_text);
    const std::wstring uri = Take(uri_text);
    wv::ICoreWebView2HttpRequestHeaders* headers = nullptr;
    request->get_Headers(&headers);
    LPWSTR agent = nullptr;
    const HRESULT got = headers->GetHeader(L"User-Agent", &agent);
    const std::wstring agent_text = SUCCEEDED(got) ? Take(agent) : L"";
    headers->SetHeader(L"User-Agent", (agent_text + L" Probe/1").c_str());
    headers->Release();
    request->Release();
    Print(L"request: " + uri);
    if (!uri.starts_with(L"http://zelnory.localhost/")) return S_OK;

    auto* pending = new Pending{uri, nullptr, nullptr};
    probe.environment->CreateWebResourceResponse(nullptr, 500, L"", L"", &pending->response);
    args->put_Response(pending->response);
    args->GetDeferral(&pending->deferral);
    PostMessageW(probe.window, kAnswerMessage, 0, reinterpret_cast<LPARAM>(pending));
    return S_OK;
}

HRESULT OnMessage(wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    const HRESULT got = args->TryGetWebMessageAsString(&text);
    if (FAILED(got)) {
        LPWSTR json = nullptr;
        args->get_WebMessageAsJson(&json);
        Print(L"message: not text (" + Hex(got) + L"), json " + Take(json));
        return S_OK;
    }
    const std::wstring message = Take(text);
    wv::ICoreWebView2WebMessageReceivedEventArgs2* args2 = nullptr;
    UINT32 count = 0;
    if (SUCCEEDED(args->QueryInterface(wv::kIidWebMessageReceivedEventArgs2,
                                       reinterpret_cast<void**>(&args2)))) {
        wv::ICoreWebView2ObjectCollectionView* objects = nullptr;
        args2->get_AdditionalObjects(&objects);
        objects->get_Count(&count);
        objects->Release();
        args2->Release();
    }
    LPWSTR document = nullptr;
    const HRESULT document_result = probe.webview->get_Source(&document);
    LPWSTR sender = nullptr;
    const HRESULT sender_result = args->get_Source(&sender);
    Print(L"message: " + message + L" objects " + std::to_wstring(count) + L" document " +
          (SUCCEEDED(document_result) ? Take(document) : Hex(document_result)) + L" sender " +
          (SUCCEEDED(sender_result) ? Take(sender) : Hex(sender_result)));
    probe.webview->PostWebMessageAsString((L"echo:" + message).c_str());
    return S_OK;
}

HRESULT OnNavigation(wv::ICoreWebView2*, wv::ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    wv::WebErrorStatus status{};
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    Print(L"navigation: " + std::wstring(success ? L"success" : L"failure") + L" " +
          std::to_wstring(status));
    return S_OK;
}

HRESULT OnPermission(wv::ICoreWebView2*, wv::ICoreWebView2PermissionRequestedEventArgs* args) {
    wv::PermissionKind kind{};
    args->get_PermissionKind(&kind);
    args->put_State(wv::kPermissionStateDeny);
    Print(L"permission: " + std::to_wstring(kind) + L" denied");
    return S_OK;
}

HRESULT OnProcessFailed(wv::ICoreWebView2*, wv::ICoreWebView2ProcessFailedEventArgs* args) {
    wv::ProcessFailedKind kind{};
    args->get_ProcessFailedKind(&kind);
    Print(L"process failed: " + std::to_wstring(kind));
    return S_OK;
}

HRESULT OnKey(wv::ICoreWebView2Controller*, wv::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    wv::KeyEventKind kind{};
    UINT key = 0;
    wv::PhysicalKeyStatus status{};
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    args->get_PhysicalKeyStatus(&status);
    args->put_Handled(TRUE);
    Print(L"key: " + std::to_wstring(kind) + L" " + std::to_wstring(key) + L" repeat " +
          std::to_wstring(status.RepeatCount) + L" was down " + std::to_wstring(status.WasKeyDown));
    return S_OK;
}

template <typename Interface, typename... Args>
Interface* MakeHandler(const GUID& iid, HRESULT (*function)(Args...)) {
    return new Handler<Interface, Args...>(iid, function);
}

// Adds a handler of an event and lets go of the probe's own reference.
template <typename Interface, typename Source, typename... Args>
void Subscribe(Source* source,
               HRESULT (STDMETHODCALLTYPE Source::*add)(Interface*, wv::EventRegistrationToken*),
               const GUID& iid, HRESULT (*function)(Args...)) {
    Interface* handler = MakeHandler<Interface>(iid, function);
    wv::EventRegistrationToken token{};
    (source->*add)(handler, &token);
    handler->Release();
}

HRESULT OnController(HRESULT result, wv::ICoreWebView2Controller* controller) {
    Print(L"controller: " + Hex(result));
    if (FAILED(result)) {
        PostQuitMessage(5);
        return S_OK;
    }
    probe.controller = controller;
    controller->AddRef();
    wv::ICoreWebView2Controller3* controller3 = nullptr;
    const HRESULT has3 =
        controller->QueryInterface(wv::kIidController3, reinterpret_cast<void**>(&controller3));
    Print(L"controller3: " + Hex(has3));
    if (SUCCEEDED(has3)) {
        controller3->put_BoundsMode(wv::kBoundsModeUseRawPixels);
        controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
        controller3->Release();
    }
    controller->get_CoreWebView2(&probe.webview);
    wv::ICoreWebView2* webview = probe.webview;
    Subscribe(webview, &wv::ICoreWebView2::add_WebMessageReceived,
              wv::kIidWebMessageReceivedEventHandler, OnMessage);
    Subscribe(webview, &wv::ICoreWebView2::add_PermissionRequested,
              wv::kIidPermissionRequestedEventHandler, OnPermission);
    Subscribe(webview, &wv::ICoreWebView2::add_WebResourceRequested,
              wv::kIidWebResourceRequestedEventHandler, OnRequest);
    Subscribe(webview, &wv::ICoreWebView2::add_NavigationCompleted,
              wv::kIidNavigationCompletedEventHandler, OnNavigation);
    Subscribe(webview, &wv::ICoreWebView2::add_ProcessFailed, wv::kIidProcessFailedEventHandler,
              OnProcessFailed);
    Subscribe(controller, &wv::ICoreWebView2Controller::add_AcceleratorKeyPressed,
              wv::kIidAcceleratorKeyPressedEventHandler, OnKey);

    auto* script =
        MakeHandler<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            wv::kIidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
            +[](HRESULT done, LPCWSTR id) -> HRESULT {
                Print(L"script: " + Hex(done) + L" " + (id ? id : L"(null)"));
                return S_OK;
            });
    webview->AddScriptToExecuteOnDocumentCreated(L"window.probe = true;", script);
    script->Release();

    webview->get_Settings(&probe.settings);
    Print(L"put_AreDevToolsEnabled: " + Hex(probe.settings->put_AreDevToolsEnabled(FALSE)));
    wv::ICoreWebView2Settings6* settings6 = nullptr;
    const HRESULT has6 =
        probe.settings->QueryInterface(wv::kIidSettings6, reinterpret_cast<void**>(&settings6));
    Print(L"settings6: " + Hex(has6));
    if (SUCCEEDED(has6)) {
        settings6->put_IsSwipeNavigationEnabled(FALSE);
        settings6->Release();
    }
    wv::ICoreWebView2Controller2* controller2 = nullptr;
    if (SUCCEEDED(controller->QueryInterface(wv::kIidController2,
                                             reinterpret_cast<void**>(&controller2)))) {
        controller2->put_DefaultBackgroundColor({255, 27, 38, 54});
        controller2->Release();
    }
    controller->put_Bounds({0, 0, 800, 600});
    Print(L"filter: " +
          Hex(webview->AddWebResourceRequestedFilter(L"*", wv::kWebResourceContextAll)));
    Print(L"navigate: " + Hex(webview->Navigate(L"http://zelnory.localhost/")));
    return S_OK;
}

HRESULT OnEnvironment(HRESULT result, wv::ICoreWebView2Environment* environment) {
    Print(L"environment: " + Hex(result));
    if (FAILED(result)) {
        PostQuitMessage(4);
        return S_OK;
    }
    probe.environment = environment;
    environment->AddRef();
    LPWSTR version = nullptr;
    environment->get_BrowserVersionString(&version);
    Print(L"version: " + Take(version));
    auto* handler = MakeHandler<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        wv::kIidCreateControllerCompletedHandler, OnController);
    Print(L"create controller: " +
          Hex(environment->CreateCoreWebView2Controller(probe.window, handler)));
    handler->Release();
    return S_OK;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kAnswerMessage:
            Answer(reinterpret_cast<Pending*>(lparam));
            return 0;
        case WM_CLOSE:
            Print(L"close");
            if (probe.other_thread && probe.webview) {
                std::thread([] {
                    LPWSTR title = nullptr;
                    probe.webview->get_DocumentTitle(&title);
                    CoTaskMemFree(title);
                }).join();
            }
            if (probe.controller) probe.controller->Close();
            ReleaseOnce(probe.settings);
            ReleaseOnce(probe.webview);
            if (!probe.leak) ReleaseOnce(probe.controller);
            ReleaseOnce(probe.environment);
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone
    if (argc < 2) {
        std::fputs(
            "usage: zelnory-fake-webview2-probe LIBRARY [--double-release] [--leak] "
            "[--other-thread]\n",
            stderr);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        probe.double_release =
            probe.double_release || std::wcscmp(argv[i], L"--double-release") == 0;
        probe.leak = probe.leak || std::wcscmp(argv[i], L"--leak") == 0;
        probe.other_thread = probe.other_thread || std::wcscmp(argv[i], L"--other-thread") == 0;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ZelnoryFakeWebView2Probe";
    RegisterClassExW(&window_class);
    probe.window = CreateWindowExW(0, window_class.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0,
                                   0, 800, 600, nullptr, nullptr, window_class.hInstance, nullptr);

    const HMODULE library = LoadLibraryW(argv[1]);
    if (!library) {
        Print(L"cannot load the library: " + std::to_wstring(GetLastError()));
        return 2;
    }
    const auto create = reinterpret_cast<wv::CreateEnvironmentEntry>(reinterpret_cast<void*>(
        GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
    const auto can_unload = reinterpret_cast<wv::CanUnloadNowEntry>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
    if (!create || !can_unload) {
        Print(L"the library lacks an export");
        return 2;
    }

    auto* options = new Options;
    auto* handler = MakeHandler<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        wv::kIidCreateEnvironmentCompletedHandler, OnEnvironment);
    const HRESULT created = create(1, 0, L"C:\\probe-data", options, handler);
    handler->Release();
    static_cast<wv::ICoreWebView2EnvironmentOptions*>(options)->Release();
    Print(L"export: " + Hex(created));
    if (FAILED(created)) return 3;
    Print(L"can unload: " + Hex(can_unload()));

    MSG message;
    int status = 0;
    while (true) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) return 6;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Print(L"done");
    return status;
}
