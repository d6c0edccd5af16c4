// Our hand-written WebView2 declarations against the published binary facts: each
// interface identifier in its registry form, and the vtable slot of every method the host
// calls or implements. A method declared one line off would call the wrong function of the
// runtime, so the slots are read back from the compiler rather than trusted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/windows/webview2_abi.h"

namespace wv = zelnory::webview2;

namespace {

std::string RegistryForm(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

TEST(WebView2Abi, InterfaceIdentifiers) {
    const struct {
        const GUID& id;
        const char* expected;
    } rows[] = {
        {wv::kIidEnvironment, "b96d755e-0319-4e92-a296-23436f46a1fc"},
        {wv::kIidEnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"},
        {wv::kIidEnvironmentOptions2, "ff85c98a-1ba7-4a6b-90c8-2b752c89e9e2"},
        {wv::kIidCreateEnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"},
        {wv::kIidCreateControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"},
        {wv::kIidController, "4d00c0d1-9434-4eb6-8078-8697a560334f"},
        {wv::kIidController2, "c979903e-d4ca-4228-92eb-47ee3fa96eab"},
        {wv::kIidController3, "f9614724-5d2b-41dc-aef7-73d62b51543b"},
        {wv::kIidWebView, "76eceacb-0462-4d94-ac83-423a6793775e"},
        {wv::kIidSettings, "e562e4f0-d7fa-43ac-8d71-c05150499f00"},
        {wv::kIidSettings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a"},
        {wv::kIidSettings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba"},
        {wv::kIidSettings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2"},
        {wv::kIidSettings5, "183e7052-1d03-43a0-ab99-98e043b66b39"},
        {wv::kIidSettings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87"},
        {wv::kIidWebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a"},
        {wv::kIidWebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5"},
        {wv::kIidHttpRequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60"},
        {wv::kIidHttpHeadersCollectionIterator, "0702fc30-f43b-47bb-ab52-a42cb552ad9f"},
        {wv::kIidWebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9"},
        {wv::kIidHttpResponseHeaders, "03c5ff5a-9b45-4a88-881c-89a9f328619c"},
        {wv::kIidDeferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0"},
        {wv::kIidWebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849"},
        {wv::kIidWebMessageReceivedEventArgs2, "06fc7ab7-c90c-4297-9389-33ca01cf6d5e"},
        {wv::kIidObjectCollectionView, "0f36fd87-4f69-4415-98da-888f89fb9a33"},
        {wv::kIidPermissionRequestedEventArgs, "973ae2ef-ff18-4894-8fb2-3c758f046810"},
        {wv::kIidProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca"},
        {wv::kIidNavigationCompletedEventArgs, "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1"},
        {wv::kIidAcceleratorKeyPressedEventArgs, "9f760f8a-fb79-42be-9990-7b56900fa9c7"},
        {wv::kIidWebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2"},
        {wv::kIidPermissionRequestedEventHandler, "15e1c6a3-c72a-4df3-91d7-d097fbec6bfd"},
        {wv::kIidWebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71"},
        {wv::kIidNavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c"},
        {wv::kIidProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"},
        {wv::kIidContainsFullScreenElementChangedEventHandler,
         "e45d98b1-afef-45be-8baf-6c7728867f73"},
        {wv::kIidAcceleratorKeyPressedEventHandler, "b29c7e28-fa79-41a8-8e44-65811c76dcb2"},
        {wv::kIidAddScriptToExecuteOnDocumentCreatedCompletedHandler,
         "b99369f3-9b11-47b5-bc6f-8e7895fcea17"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RegistryForm(row.id), row.expected);
}

#if defined(__GNUC__)
// Under the Itanium C++ ABI (GCC, mingw) a pointer to a virtual member function holds one
// plus the byte offset of its vtable entry.
template <typename Member>
long Slot(Member member) {
    struct {
        long long pointer;
        long long adjustment;
    } raw{};
    static_assert(sizeof(Member) == sizeof raw);
    std::memcpy(&raw, &member, sizeof raw);
    return static_cast<long>((raw.pointer - 1) / static_cast<long long>(sizeof(void*)));
}

#define ZELNORY_SLOT(type, method, slot) \
    EXPECT_EQ(Slot(&wv::type::method), slot) << #type "::" #method

TEST(WebView2Abi, SlotsOfTheRuntimeObjects) {
    ZELNORY_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3);
    ZELNORY_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4);
    ZELNORY_SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7);

    ZELNORY_SLOT(ICoreWebView2Controller, put_IsVisible, 4);
    ZELNORY_SLOT(ICoreWebView2Controller, put_Bounds, 6);
    ZELNORY_SLOT(ICoreWebView2Controller, MoveFocus, 12);
    ZELNORY_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19);
    ZELNORY_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23);
    ZELNORY_SLOT(ICoreWebView2Controller, Close, 24);
    ZELNORY_SLOT(ICoreWebView2Controller, get_CoreWebView2, 25);
    ZELNORY_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27);
    ZELNORY_SLOT(ICoreWebView2Controller3, put_ShouldDetectMonitorScaleChanges, 31);
    ZELNORY_SLOT(ICoreWebView2Controller3, put_BoundsMode, 35);

    ZELNORY_SLOT(ICoreWebView2, get_Settings, 3);
    ZELNORY_SLOT(ICoreWebView2, get_Source, 4);
    ZELNORY_SLOT(ICoreWebView2, Navigate, 5);
    ZELNORY_SLOT(ICoreWebView2, add_NavigationCompleted, 15);
    ZELNORY_SLOT(ICoreWebView2, add_PermissionRequested, 23);
    ZELNORY_SLOT(ICoreWebView2, add_ProcessFailed, 25);
    ZELNORY_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27);
    ZELNORY_SLOT(ICoreWebView2, ExecuteScript, 29);
    ZELNORY_SLOT(ICoreWebView2, PostWebMessageAsString, 33);
    ZELNORY_SLOT(ICoreWebView2, add_WebMessageReceived, 34);
    ZELNORY_SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged, 52);
    ZELNORY_SLOT(ICoreWebView2, add_WebResourceRequested, 55);
    ZELNORY_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57);
    ZELNORY_SLOT(ICoreWebView2, remove_WindowCloseRequested, 60);

    ZELNORY_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10);
    ZELNORY_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12);
    ZELNORY_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14);
    ZELNORY_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20);
    ZELNORY_SLOT(ICoreWebView2Settings2, put_UserAgent, 22);
    ZELNORY_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24);
    ZELNORY_SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled, 28);
    ZELNORY_SLOT(ICoreWebView2Settings5, put_IsPinchZoomEnabled, 30);
    ZELNORY_SLOT(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled, 32);
}

TEST(WebView2Abi, SlotsOfRequestsAndEventArguments) {
    ZELNORY_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequest, get_Method, 5);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequest, get_Content, 7);
    ZELNORY_SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9);
    ZELNORY_SLOT(ICoreWebView2HttpRequestHeaders, GetHeader, 3);
    ZELNORY_SLOT(ICoreWebView2HttpRequestHeaders, SetHeader, 6);
    ZELNORY_SLOT(ICoreWebView2HttpRequestHeaders, GetIterator, 8);
    ZELNORY_SLOT(ICoreWebView2HttpHeadersCollectionIterator, GetCurrentHeader, 3);
    ZELNORY_SLOT(ICoreWebView2HttpHeadersCollectionIterator, get_HasCurrentHeader, 4);
    ZELNORY_SLOT(ICoreWebView2HttpHeadersCollectionIterator, MoveNext, 5);
    ZELNORY_SLOT(ICoreWebView2WebResourceResponse, put_Content, 4);
    ZELNORY_SLOT(ICoreWebView2WebResourceResponse, get_Headers, 5);
    ZELNORY_SLOT(ICoreWebView2WebResourceResponse, put_StatusCode, 7);
    ZELNORY_SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9);
    ZELNORY_SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 3);
    ZELNORY_SLOT(ICoreWebView2HttpResponseHeaders, GetIterator, 7);
    ZELNORY_SLOT(ICoreWebView2Deferral, Complete, 3);
    ZELNORY_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3);
    ZELNORY_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5);
    ZELNORY_SLOT(ICoreWebView2WebMessageReceivedEventArgs2, get_AdditionalObjects, 6);
    ZELNORY_SLOT(ICoreWebView2ObjectCollectionView, GetValueAtIndex, 4);
    ZELNORY_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 4);
    ZELNORY_SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State, 7);
    ZELNORY_SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, 8);
    ZELNORY_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3);
    ZELNORY_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5);
    ZELNORY_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3);
    ZELNORY_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4);
    ZELNORY_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6);
    ZELNORY_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8);
}

TEST(WebView2Abi, SlotsOfWhatTheHostImplements) {
    ZELNORY_SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3);
    ZELNORY_SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7);
    ZELNORY_SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
    // derives from IUnknown, not from the first options interface
    ZELNORY_SLOT(ICoreWebView2EnvironmentOptions2, get_ExclusiveUserDataFolderAccess, 3);
    ZELNORY_SLOT(ICoreWebView2EnvironmentOptions2, put_ExclusiveUserDataFolderAccess, 4);
    ZELNORY_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3);
    ZELNORY_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3);
    ZELNORY_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3);
    ZELNORY_SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3);
    ZELNORY_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3);
}
#endif

TEST(WebView2Abi, PlainDataLayout) {
    EXPECT_EQ(offsetof(wv::Colour, A), 0u);
    EXPECT_EQ(offsetof(wv::Colour, B), 3u);
    EXPECT_EQ(offsetof(wv::PhysicalKeyStatus, WasKeyDown), 16u);
    EXPECT_EQ(sizeof(wv::WebResourceContext), 4u);
    EXPECT_EQ(sizeof(wv::ProcessFailedKind), 4u);
}

}  // namespace
