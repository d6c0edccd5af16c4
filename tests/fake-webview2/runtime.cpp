// The library's two exports, its message window on the host's UI thread and the player of
// the scenario's steps.
#include "tests/fake-webview2/runtime.h"

#include <objbase.h>

#include <memory>
#include <type_traits>

#include "tests/fake-webview2/names.h"

namespace zelnory::fake_webview2 {
namespace {

constexpr UINT kTaskMessage = WM_APP + 1;
constexpr UINT_PTR kWaitTimer = 1;
constexpr const char* kLibrary = "EmbeddedBrowserWebView.dll";

struct Run {
    bool started = false;
    bool broken = false;  // the scenario could not be read: nothing else happens
    Scenario scenario;
    std::wstring version;
    HWND window = nullptr;
    Browser* browser = nullptr;  // the newest controller's
    bool playing = false;
    std::size_t next = 0;
    bool finished = false;
};

HMODULE library = nullptr;

// Never destroyed: it is read while the library is being unloaded.
Run& TheRun() {
    static auto* run = new Run;
    return *run;
}

std::wstring Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::wstring LibraryPath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(library, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll: the folder's name is the version.
std::wstring VersionOf(std::wstring_view path) {
    std::vector<std::wstring_view> parts;
    while (!path.empty()) {
        const auto slash = path.find_first_of(L"\\/");
        parts.push_back(path.substr(0, slash));
        path = slash == std::wstring_view::npos ? std::wstring_view{} : path.substr(slash + 1);
    }
    return parts.size() >= 4 ? std::wstring(parts[parts.size() - 4]) : L"";
}

std::optional<std::string> ReadFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    if (bytes.starts_with("\xef\xbb\xbf")) bytes.erase(0, 3);
    return bytes;
}

void Start() {
    Run& run = TheRun();
    run.started = true;
    SetUiThread(GetCurrentThreadId());
    const std::wstring path = LibraryPath();
    run.version = VersionOf(path);
    const std::wstring scenario_path = Variable(L"ZELNORY_FAKE_WEBVIEW2_SCENARIO");
    std::vector<ScenarioError> errors;
    if (!scenario_path.empty()) {
        if (auto text = ReadFile(scenario_path)) {
            auto parsed = ParseScenario(*text);
            if (parsed) {
                run.scenario = std::move(*parsed);
            } else {
                errors = std::move(parsed.error());
            }
        } else {
            errors.push_back({0, "", "cannot read " + Utf8(scenario_path)});
        }
    }
    Record("start", {{"version", JsonText(run.version)},
                     {"library", JsonText(path)},
                     {"scenario", scenario_path.empty() ? "null" : JsonText(scenario_path)},
                     {"steps", JsonNumber(static_cast<std::int64_t>(run.scenario.steps.size()))}});
    for (const ScenarioError& error : errors) {
        Record("scenario-error", {{"line", JsonNumber(error.line)},
                                  {"text", JsonText(std::string_view(error.text))},
                                  {"reason", JsonText(std::string_view(error.reason))}});
    }
    run.broken = !errors.empty();
}

// The runtime reads the options once, through their getters, and frees what they return.
void RecordOptions(wv::ICoreWebView2EnvironmentOptions* options) {
    if (!options) {
        Record("options", {{"present", "false"}});
        return;
    }
    Fields fields{{"present", "true"}};
    Fields failures;
    const auto text = [&](const char* name, HRESULT result, LPWSTR value) {
        fields.push_back(
            {name, SUCCEEDED(result) ? JsonText(static_cast<LPCWSTR>(value)) : "null"});
        if (FAILED(result)) failures.push_back({name, JsonHresult(result)});
        CoTaskMemFree(value);
    };
    const auto flag = [&](const char* name, HRESULT result, BOOL value) {
        fields.push_back({name, SUCCEEDED(result) ? JsonBool(value) : "null"});
        if (FAILED(result)) failures.push_back({name, JsonHresult(result)});
    };
    // each getter runs before its value is read
    LPWSTR value = nullptr;
    HRESULT result = options->get_AdditionalBrowserArguments(&value);
    text("additionalBrowserArguments", result, value);
    value = nullptr;
    result = options->get_Language(&value);
    text("language", result, value);
    value = nullptr;
    result = options->get_TargetCompatibleBrowserVersion(&value);
    text("targetCompatibleBrowserVersion", result, value);
    BOOL allow = FALSE;
    result = options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow);
    flag("allowSingleSignOnUsingOSPrimaryAccount", result, allow);
    wv::ICoreWebView2EnvironmentOptions2* options2 = nullptr;
    const HRESULT queried =
        options->QueryInterface(wv::kIidEnvironmentOptions2, reinterpret_cast<void**>(&options2));
    fields.push_back({"options2", JsonBool(SUCCEEDED(queried) && options2)});
    if (SUCCEEDED(queried) && options2) {
        BOOL exclusive = FALSE;
        result = options2->get_ExclusiveUserDataFolderAccess(&exclusive);
        flag("exclusiveUserDataFolderAccess", result, exclusive);
        options2->Release();
    }
    if (!failures.empty()) fields.push_back({"failures", JsonObject(failures)});
    Record("options", fields);
}

// The five variables through which the runtime could be redirected: null when unset.
constexpr const wchar_t* kRuntimeOverrides[] = {
    L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",    L"WEBVIEW2_USER_DATA_FOLDER",
    L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
    L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
};

void RecordEnvironment() {
    Fields fields;
    for (const wchar_t* name : kRuntimeOverrides) {
        // the size asked for tells an empty value (1) from an unset variable (0)
        const bool set = GetEnvironmentVariableW(name, nullptr, 0) > 0;
        fields.push_back({Utf8(name), set ? JsonText(Variable(name)) : "null"});
    }
    Record("environment", {{"variables", JsonObject(fields)}});
}

// Runs the program with the process's environment and records its exit code and output.
// The UI thread waits for it: the host's messages pause meanwhile.
void Spawn(const SpawnStep& step) {
    std::wstring command;
    for (const std::string& word : step.words)
        command += (command.empty() ? L"\"" : L" \"") + Wide(word) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Fields fields{{"command", JsonText(std::wstring_view(command))}};
    if (!CreatePipe(&read, &write, &inherit, 0)) {
        fields.push_back({"error", JsonNumber(GetLastError())});
        return Record("spawned", fields);
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    const DWORD error = GetLastError();
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        fields.push_back({"error", JsonNumber(error)});
        return Record("spawned", fields);
    }
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    fields.push_back({"exitCode", JsonNumber(code)});
    fields.push_back({"output", JsonText(std::string_view(output))});
    Record("spawned", fields);
}

void PlayNext();

void Continue() {
    Post(PlayNext);
}

void Skip(const Step& step, std::string reason) {
    Record("skipped", {{"line", JsonNumber(step.line)}, {"reason", JsonText(reason)}});
    Continue();
}

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

void PlayNext() {
    Run& run = TheRun();
    if (run.next >= run.scenario.steps.size()) {
        if (!run.finished) Record("scenario-end", {});
        run.finished = true;
        return;
    }
    const Step& step = run.scenario.steps[run.next++];
    Record("step",
           {{"line", JsonNumber(step.line)}, {"text", JsonText(std::string_view(step.text))}});
    if (const auto* wait = std::get_if<WaitStep>(&step.action)) {
        SetTimer(run.window, kWaitTimer, wait->milliseconds, nullptr);
        return;
    }
    if (const auto* spawn = std::get_if<SpawnStep>(&step.action)) {
        Spawn(*spawn);
        return Continue();
    }
    if (!run.browser) return Skip(step, "no controller was created");
    if (std::holds_alternative<CloseStep>(step.action)) {
        PostMessageW(run.browser->parent, WM_CLOSE, 0, 0);
        return Continue();
    }
    Browser& browser = *run.browser;
    if (auto reason = Unreachable(browser)) return Skip(step, *reason);
    std::visit(Overloaded{
                   [&](const RequestStep& request) {
                       RaiseWebResourceRequested(browser, request, Continue);
                   },
                   [&](const PermissionStep& permission) {
                       RaisePermissionRequested(browser, permission, Continue);
                   },
                   [&](const NavigationStep& navigation) {
                       RaiseNavigationCompleted(browser, navigation);
                       Continue();
                   },
                   [&](const MessageStep& message) {
                       RaiseWebMessageReceived(browser, message);
                       Continue();
                   },
                   [&](const KeyStep& key) {
                       RaiseAcceleratorKeyPressed(browser, key);
                       Continue();
                   },
                   [&](const ProcessFailedStep& failed) {
                       RaiseProcessFailed(browser, failed);
                       Continue();
                   },
                   [&](const WaitStep&) {},
                   [&](const CloseStep&) {},
                   [&](const SpawnStep&) {},
               },
               step.action);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTaskMessage) {
        std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    if (message == WM_TIMER && wparam == kWaitTimer) {
        KillTimer(window, kWaitTimer);
        Continue();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window of the calling thread: posted work reaches it through the host's own
// message loop, as the runtime's callbacks do.
HRESULT MakeWindow() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = library;
    window_class.lpszClassName = L"ZelnoryFakeWebView2Runtime";
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return HRESULT_FROM_WIN32(GetLastError());
    TheRun().window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, library, nullptr);
    return TheRun().window ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT RecordExport(const char* method, Fields args, HRESULT result) {
    Record("call", {{"thread", JsonText(ThreadTag())},
                    {"interface", JsonText(kLibrary)},
                    {"method", JsonText(method)},
                    {"args", JsonObject(args)},
                    {"result", JsonHresult(result)}});
    return result;
}

}  // namespace

const Config& ActiveConfig() {
    return TheRun().scenario.config;
}

const std::wstring& BrowserVersion() {
    return TheRun().version;
}

void Post(std::function<void()> task) {
    auto* posted = new std::function<void()>(std::move(task));
    if (!PostMessageW(TheRun().window, kTaskMessage, 0, reinterpret_cast<LPARAM>(posted))) {
        const DWORD error = GetLastError();
        delete posted;
        Record("error",
               {{"problem", JsonText("PostMessageW failed")}, {"error", JsonNumber(error)}});
    }
}

void BrowserCreated(Browser* browser) {
    TheRun().browser = browser;
}

void NavigationStarted() {
    Run& run = TheRun();
    if (run.playing) return;
    run.playing = true;
    Continue();
}

}  // namespace zelnory::fake_webview2

namespace fake = zelnory::fake_webview2;
namespace wv = zelnory::webview2;

extern "C" HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    int first, int second, LPCWSTR user_data_folder, wv::ICoreWebView2EnvironmentOptions* options,
    wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    fake::Run& run = fake::TheRun();
    if (!run.started) fake::Start();
    fake::RecordOptions(options);
    fake::RecordEnvironment();
    const fake::Fields args{{"first", fake::JsonNumber(first)},
                            {"second", fake::JsonNumber(second)},
                            {"userDataFolder", fake::JsonText(user_data_folder)},
                            {"options", fake::JsonPresence(options)},
                            {"handler", fake::JsonPresence(handler)}};
    const char* method = "CreateWebViewEnvironmentWithOptionsInternal";
    if (run.broken) return fake::RecordExport(method, args, E_INVALIDARG);
    if (auto failure = run.scenario.config.export_fails)
        return fake::RecordExport(method, args, *failure);
    if (!handler) return fake::RecordExport(method, args, E_POINTER);
    if (!run.window) {
        if (const HRESULT made = fake::MakeWindow(); FAILED(made))
            return fake::RecordExport(method, args, made);
    }
    handler->AddRef();
    fake::Post([handler] {
        const auto failure = fake::ActiveConfig().environment_fails;
        wv::ICoreWebView2Environment* environment = failure ? nullptr : fake::NewEnvironment();
        const HRESULT given = failure.value_or(S_OK);
        const HRESULT returned = handler->Invoke(given, environment);
        fake::Record(
            "completion",
            {{"handler",
              fake::JsonText("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler")},
             {"given", fake::JsonHresult(given)},
             {"returned", fake::JsonHresult(returned)}});
        if (environment) environment->Release();
        handler->Release();
    });
    return fake::RecordExport(method, args, S_OK);
}
static_assert(std::is_same_v<decltype(&CreateWebViewEnvironmentWithOptionsInternal),
                             wv::CreateEnvironmentEntry>);

// Never unloadable once started: its window and posted work live on the host's thread.
extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    const HRESULT result = fake::TheRun().started ? S_FALSE : S_OK;
    return fake::RecordExport("DllCanUnloadNow", {}, result);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        fake::library = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && fake::TheRun().started) {
        const auto live = fake::LiveObjects();
        fake::RecordWhileDetaching("live", {{"objects", live.objects},
                                            {"references", live.references},
                                            {"exiting", fake::JsonBool(reserved != nullptr)}});
    }
    return TRUE;
}
