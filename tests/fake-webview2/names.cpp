#include "tests/fake-webview2/names.h"

#include <cstdio>
#include <vector>

#include "host/windows/webview2_abi.h"

namespace zelnory::fake_webview2 {
namespace {

namespace wv = zelnory::webview2;

struct Named {
    const GUID* iid;
    const char* name;
    bool implemented;  // by the stand-in; the rest are the host's
};

constexpr Named kInterfaces[] = {
    {&IID_IUnknown, "IUnknown", false},
    {&wv::kIidEnvironment, "ICoreWebView2Environment", true},
    {&wv::kIidController, "ICoreWebView2Controller", true},
    {&wv::kIidController2, "ICoreWebView2Controller2", true},
    {&wv::kIidController3, "ICoreWebView2Controller3", true},
    {&wv::kIidWebView, "ICoreWebView2", true},
    {&wv::kIidSettings, "ICoreWebView2Settings", true},
    {&wv::kIidSettings2, "ICoreWebView2Settings2", true},
    {&wv::kIidSettings3, "ICoreWebView2Settings3", true},
    {&wv::kIidSettings4, "ICoreWebView2Settings4", true},
    {&wv::kIidSettings5, "ICoreWebView2Settings5", true},
    {&wv::kIidSettings6, "ICoreWebView2Settings6", true},
    {&wv::kIidWebResourceRequestedEventArgs, "ICoreWebView2WebResourceRequestedEventArgs", true},
    {&wv::kIidWebResourceRequest, "ICoreWebView2WebResourceRequest", true},
    {&wv::kIidHttpRequestHeaders, "ICoreWebView2HttpRequestHeaders", true},
    {&wv::kIidHttpHeadersCollectionIterator, "ICoreWebView2HttpHeadersCollectionIterator", true},
    {&wv::kIidWebResourceResponse, "ICoreWebView2WebResourceResponse", true},
    {&wv::kIidHttpResponseHeaders, "ICoreWebView2HttpResponseHeaders", true},
    {&wv::kIidDeferral, "ICoreWebView2Deferral", true},
    {&wv::kIidWebMessageReceivedEventArgs, "ICoreWebView2WebMessageReceivedEventArgs", true},
    {&wv::kIidWebMessageReceivedEventArgs2, "ICoreWebView2WebMessageReceivedEventArgs2", true},
    {&wv::kIidObjectCollectionView, "ICoreWebView2ObjectCollectionView", true},
    {&wv::kIidPermissionRequestedEventArgs, "ICoreWebView2PermissionRequestedEventArgs", true},
    {&wv::kIidProcessFailedEventArgs, "ICoreWebView2ProcessFailedEventArgs", true},
    {&wv::kIidNavigationCompletedEventArgs, "ICoreWebView2NavigationCompletedEventArgs", true},
    {&wv::kIidAcceleratorKeyPressedEventArgs, "ICoreWebView2AcceleratorKeyPressedEventArgs", true},
    {&wv::kIidEnvironmentOptions, "ICoreWebView2EnvironmentOptions", false},
    {&wv::kIidEnvironmentOptions2, "ICoreWebView2EnvironmentOptions2", false},
    {&wv::kIidCreateEnvironmentCompletedHandler,
     "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", false},
    {&wv::kIidCreateControllerCompletedHandler,
     "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", false},
    {&wv::kIidWebMessageReceivedEventHandler, "ICoreWebView2WebMessageReceivedEventHandler", false},
    {&wv::kIidPermissionRequestedEventHandler, "ICoreWebView2PermissionRequestedEventHandler",
     false},
    {&wv::kIidWebResourceRequestedEventHandler, "ICoreWebView2WebResourceRequestedEventHandler",
     false},
    {&wv::kIidNavigationCompletedEventHandler, "ICoreWebView2NavigationCompletedEventHandler",
     false},
    {&wv::kIidProcessFailedEventHandler, "ICoreWebView2ProcessFailedEventHandler", false},
    {&wv::kIidContainsFullScreenElementChangedEventHandler,
     "ICoreWebView2ContainsFullScreenElementChangedEventHandler", false},
    {&wv::kIidAcceleratorKeyPressedEventHandler, "ICoreWebView2AcceleratorKeyPressedEventHandler",
     false},
    {&wv::kIidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
     "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", false},
};

// {owner, base, nullptr} opens an interface; {owner, nullptr, method} names a method of it.
struct Row {
    const char* owner;
    const char* base;
    const char* method;
};

constexpr Row kRows[] = {
#include "method_table.inc"
};

const char* BaseOf(std::string_view owner) {
    for (const Row& row : kRows) {
        if (row.base && owner == row.owner) return row.base;
    }
    return nullptr;
}

bool Declares(std::string_view owner, std::string_view method) {
    for (const Row& row : kRows) {
        if (row.method && owner == row.owner && method == row.method) return true;
    }
    return false;
}

}  // namespace

std::string InterfaceName(REFIID iid) {
    for (const Named& named : kInterfaces) {
        if (IsEqualIID(iid, *named.iid)) return named.name;
    }
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5],
                  iid.Data4[6], iid.Data4[7]);
    return text;
}

const GUID* ImplementedInterface(std::string_view name) {
    for (const Named& named : kInterfaces) {
        if (named.implemented && name == named.name) return named.iid;
    }
    return nullptr;
}

MethodLookup DeclaredMethod(std::string_view owner, std::string_view method) {
    if (!ImplementedInterface(owner)) {
        return {std::nullopt, "the stand-in implements no interface " + std::string(owner)};
    }
    std::string at{owner};
    while (at != "IUnknown") {
        if (Declares(at, method)) return {at + "." + std::string(method), {}};
        const char* base = BaseOf(at);
        if (!base) break;
        at = base;
    }
    return {std::nullopt,
            std::string(owner) + " has no method " + std::string(method) + " (nor its bases)"};
}

}  // namespace zelnory::fake_webview2
