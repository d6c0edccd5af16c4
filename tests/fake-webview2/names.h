// The interface and method names the stand-in answers to, for the log and for the scenario.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zelnory::fake_webview2 {

// The name of an interface identifier of our declarations, or its registry form.
std::string InterfaceName(REFIID iid);

// The identifier of an interface the stand-in implements, by name.
const GUID* ImplementedInterface(std::string_view name);

// "Interface.Method" as the log writes it: the interface that declares the method, found
// from the named one or any it derives from. An explanation when no such method exists.
struct MethodLookup {
    std::optional<std::string> declared;
    std::string problem;
};
MethodLookup DeclaredMethod(std::string_view owner, std::string_view method);

}  // namespace zelnory::fake_webview2
