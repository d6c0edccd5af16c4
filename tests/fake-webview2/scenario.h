// The scenario file: what the stand-in runtime is told to do, one line at a time. The syntax
// is described in README.md next to this file.
#pragma once

#include <windows.h>

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zelnory::fake_webview2 {

using Header = std::pair<std::string, std::string>;

struct RequestStep {
    std::string method;
    std::string uri;
    std::vector<Header> headers;
    std::optional<std::string> body;
    int context = 1;         // WebResourceContext: a document unless told
    bool user_agent = true;  // the runtime's own User-Agent comes first unless given or refused
};

struct NavigationStep {
    bool success = true;
    int status = 0;  // WebErrorStatus
};

struct MessageStep {
    std::optional<std::string> text;  // a string message; otherwise only json is known
    std::string json;
    std::optional<std::string> document;  // the top-level source from now on
    std::optional<HRESULT> document_fails;
    std::optional<std::string> sender;  // the current document unless given
    std::optional<HRESULT> sender_fails;
    unsigned objects = 0;
};

struct PermissionStep {
    int kind = 0;
    std::optional<std::string> uri;  // the current document unless given
    bool user_initiated = true;
};

struct KeyStep {
    int kind = 0;  // KeyEventKind
    unsigned virtual_key = 0;
    bool repeat = false;  // held down: WasKeyDown and a repeat count above one
};

struct ProcessFailedStep {
    int kind = 0;
};

struct WaitStep {
    unsigned milliseconds = 0;
};

struct CloseStep {};

// A program started from the host's process, as the host would start one: it inherits the
// process's environment as it stands.
struct SpawnStep {
    std::vector<std::string> words;  // the program, then its arguments
};

using Action = std::variant<RequestStep, NavigationStep, MessageStep, PermissionStep, KeyStep,
                            ProcessFailedStep, WaitStep, CloseStep, SpawnStep>;

struct Step {
    int line = 0;
    std::string text;
    Action action;
};

struct Config {
    std::optional<HRESULT> export_fails;
    std::optional<HRESULT> environment_fails;
    std::optional<HRESULT> controller_fails;
    std::optional<HRESULT> script_fails;
    std::map<std::string, HRESULT, std::less<>> fails;  // "Interface.Method" as declared
    std::set<std::string, std::less<>> absent;          // interface names QueryInterface refuses
};

struct Scenario {
    Config config;
    std::vector<Step> steps;
};

struct ScenarioError {
    int line = 0;
    std::string text;
    std::string reason;
};

// Every problem of the file at once, so that one run shows them all.
std::expected<Scenario, std::vector<ScenarioError>> ParseScenario(std::string_view text);

}  // namespace zelnory::fake_webview2
