// Our own declarations of the WebView2 COM interfaces the Windows host talks to, written
// from the published binary facts: interface identifiers, single inheritance, and every
// method in vtable order (methods the host never calls are declared too, so that the slots
// after them land where the runtime has them). Pure virtual methods only, no data members,
// no overloads: the vtable pointer sits at offset 0 and the slots follow declaration order.
#pragma once

#include <objidl.h>  // IStream
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace zelnory::webview2 {

// ---- plain data ------------------------------------------------------------------------

struct EventRegistrationToken {
    // Opaque to the host: an add_ method fills it in, and the matching remove_ method takes it
    // back by value.
    std::int64_t value;
};
// The token is passed by value to the remove_ methods, so a different size would change how the
// argument travels and not just how it is stored.
static_assert(sizeof(EventRegistrationToken) == 8);

// Alpha first: not the COLORREF order.
struct Colour {
    // The order is part of the binary contract, because the struct is passed by value; swapping
    // two fields would still compile and show wrong colours. COLORREF instead keeps red in its
    // lowest byte. WebViewBackground names the fields in this same order, as C++ requires of
    // designated initialisers.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};
// Four single bytes without padding, which is what the runtime reads from the by-value argument.
static_assert(sizeof(Colour) == 4);

// The lParam of a Windows key message, unpacked into separate fields by the runtime. An lParam of
// 0x001E0001 gives repeat count 1, scan code 0x1E and four FALSE flags; the matching release,
// 0xC01E0001, sets WasKeyDown and IsKeyReleased as well.
struct PhysicalKeyStatus {
    UINT32 RepeatCount;
    UINT32 ScanCode;
    // The flags are the four-byte Win32 BOOL. With C++ bool the struct would shrink to 12 bytes
    // and the runtime would write past its end.
    BOOL IsExtendedKey;
    // Set while Alt is held down.
    BOOL IsMenuKeyDown;
    // TRUE on a key-down event means that the key was already down, so this is an automatic repeat
    // and not a fresh press.
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};
// Six fields of four bytes each. The caller provides the storage and the runtime fills it, so the
// size has to agree exactly.
static_assert(sizeof(PhysicalKeyStatus) == 24);

// Every enum of the interface is 32 bits wide; a newer runtime may report values not listed.
enum WebResourceContext : std::int32_t {
    // Used in filters to match requests of every kind. CreateWebView passes it together with the
    // pattern * so that no request is left out.
    kWebResourceContextAll = 0,
    kWebResourceContextDocument = 1,
    kWebResourceContextStylesheet = 2,
    kWebResourceContextImage = 3,
    kWebResourceContextMedia = 4,
    kWebResourceContextFont = 5,
    kWebResourceContextScript = 6,
    kWebResourceContextXmlHttpRequest = 7,
    kWebResourceContextFetch = 8,
    kWebResourceContextTextTrack = 9,
    kWebResourceContextEventSource = 10,
    kWebResourceContextWebSocket = 11,
    kWebResourceContextManifest = 12,
    kWebResourceContextSignedExchange = 13,
    kWebResourceContextPing = 14,
    kWebResourceContextCspViolationReport = 15,
    // The numbers are the ones the runtime sends and receives, so entries can be added but never
    // renumbered.
    kWebResourceContextOther = 16,
};

enum PermissionState : std::int32_t {
    // Leaves the decision to the runtime, which may then ask the user with a prompt of its own.
    // Allow and Deny settle the request without a prompt.
    kPermissionStateDefault = 0,
    kPermissionStateAllow = 1,
    kPermissionStateDeny = 2,
};

enum PermissionKind : std::int32_t {
    // Also the zero value, so a variable cleared before get_PermissionKind reads as unknown if the
    // call fails.
    kPermissionKindUnknown = 0,
    kPermissionKindMicrophone = 1,
    kPermissionKindCamera = 2,
    kPermissionKindGeolocation = 3,
    kPermissionKindNotifications = 4,
    kPermissionKindOtherSensors = 5,
    kPermissionKindClipboardRead = 6,
};

enum BoundsMode : std::int32_t {
    // Bounds are physical pixels. On a monitor at 150 percent, a width of 800 covers 800 pixels in
    // this mode but 1200 in the rasterization scale mode. GetClientRect in a DPI-aware window
    // gives physical pixels, which is why start-up picks this one.
    kBoundsModeUseRawPixels = 0,
    kBoundsModeUseRasterizationScale = 1,
};

enum MoveFocusReason : std::int32_t {
    // Puts focus on the web view without choosing an element by tab order. Next and Previous are
    // for tabbing in from the host's own controls and select the first or the last element of the
    // page.
    kMoveFocusReasonProgrammatic = 0,
    kMoveFocusReasonNext = 1,
    kMoveFocusReasonPrevious = 2,
};

enum KeyEventKind : std::int32_t {
    kKeyEventKindKeyDown = 0,
    kKeyEventKindKeyUp = 1,
    // The system variants correspond to WM_SYSKEYDOWN and WM_SYSKEYUP, typically a key pressed
    // together with Alt. Code that looks for a shortcut such as Alt+F4 must test for these and not
    // for the plain kinds.
    kKeyEventKindSystemKeyDown = 2,
    kKeyEventKindSystemKeyUp = 3,
};

enum ProcessFailedKind : std::int32_t {
    // The heaviest failure: the web view is gone with its browser process and cannot be reloaded,
    // only created anew. When only a render process exits, the web view object remains usable.
    kProcessFailedKindBrowserProcessExited = 0,
    kProcessFailedKindRenderProcessExited = 1,
    // The process still exists but does not react, and the event may be raised again while that
    // lasts.
    kProcessFailedKindRenderProcessUnresponsive = 2,
    kProcessFailedKindFrameRenderProcessExited = 3,
};

enum WebErrorStatus : std::int32_t {
    // Only zero is named, yet other codes do arrive. The fixed 32-bit underlying type makes each
    // of them a valid value of the enum, so it can be stored, compared and logged as a number.
    kWebErrorStatusUnknown = 0,
};

enum CapturePreviewImageFormat : std::int32_t {
    // Selects the encoding that CapturePreview writes into the stream it is given.
    kCapturePreviewImageFormatPng = 0,
    kCapturePreviewImageFormatJpeg = 1,
};

// ---- interface identifiers ---------------------------------------------------------------

inline constexpr GUID kIidEnvironment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// The next two ids are asked of the host and not by it: the runtime queries the options object for
// them. An options object that does not answer to an id has those options left at their defaults.
inline constexpr GUID kIidEnvironmentOptions{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// Needs its own answer in QueryInterface with its own vtable pointer, because the interface does
// not derive from the first options interface.
inline constexpr GUID kIidEnvironmentOptions2{
    0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
// An id and its interface type are paired by hand wherever a handler is made or an interface is
// queried. The compiler cannot notice a mismatch; the call would then land in the wrong vtable.
inline constexpr GUID kIidCreateEnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kIidCreateControllerCompletedHandler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// The three controller ids name one object seen through ever longer vtables. The host receives the
// first and queries for the others.
inline constexpr GUID kIidController{
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID kIidController2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// An older runtime answers this query with E_NOINTERFACE. OnControllerCreated accepts that, while
// CreateWebView treats a missing Controller2 as a failure.
inline constexpr GUID kIidController3{
    0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID kIidWebView{
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// One settings object again, with each numbered id adding methods to the one before. CreateWebView
// asks directly for Settings3 and Settings6, as a query can skip the steps between.
inline constexpr GUID kIidSettings{
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID kIidSettings2{
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr GUID kIidSettings3{
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID kIidSettings4{
    0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID kIidSettings5{
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID kIidSettings6{
    0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
// From here on come the ids of the event arguments and of the objects reached through them. The
// runtime implements these, so the host needs an id only when it queries for one.
inline constexpr GUID kIidWebResourceRequestedEventArgs{
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr GUID kIidWebResourceRequest{
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr GUID kIidHttpRequestHeaders{
    0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
inline constexpr GUID kIidHttpHeadersCollectionIterator{
    0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
inline constexpr GUID kIidWebResourceResponse{
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr GUID kIidHttpResponseHeaders{
    0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
inline constexpr GUID kIidDeferral{
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr GUID kIidWebMessageReceivedEventArgs{
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
// The event passes the first version of the arguments; the objects sent along with a message are
// reached only by querying for this id.
inline constexpr GUID kIidWebMessageReceivedEventArgs2{
    0x06fc7ab7, 0xc90c, 0x4297, {0x93, 0x89, 0x33, 0xca, 0x01, 0xcf, 0x6d, 0x5e}};
inline constexpr GUID kIidObjectCollectionView{
    0x0f36fd87, 0x4f69, 0x4415, {0x98, 0xda, 0x88, 0x8f, 0x89, 0xfb, 0x9a, 0x33}};
inline constexpr GUID kIidPermissionRequestedEventArgs{
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
inline constexpr GUID kIidProcessFailedEventArgs{
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr GUID kIidNavigationCompletedEventArgs{
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr GUID kIidAcceleratorKeyPressedEventArgs{
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
// The ids of the handlers the host implements. Each must be answered by the handler's
// QueryInterface, besides IUnknown itself.
inline constexpr GUID kIidWebMessageReceivedEventHandler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kIidPermissionRequestedEventHandler{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID kIidWebResourceRequestedEventHandler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID kIidNavigationCompletedEventHandler{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID kIidProcessFailedEventHandler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID kIidContainsFullScreenElementChangedEventHandler{
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
inline constexpr GUID kIidAcceleratorKeyPressedEventHandler{
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
// The odd one in this group: a completion handler, called once for one script registration, and
// not an event handler.
inline constexpr GUID kIidAddScriptToExecuteOnDocumentCreatedCompletedHandler{
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

// ---- interfaces ----------------------------------------------------------------------------

// Handlers of events the host never subscribes to: only their pointers appear in the slots.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
// An incomplete type is enough here because a pointer has the same size whatever it points to. To
// subscribe to one of these events, its handler needs a full definition and an id first.
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
// Shared by the GotFocus and LostFocus events, which therefore have no separate handler types.
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
// Serves both the top-level and the frame version of the navigation starting event.
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
// This one, the preview handler and the protocol method handler report the end of a single call
// and are not tied to an event.
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;

// Declared ahead because the handlers below take these types as senders or results, while the full
// definitions come later and refer back to the handlers.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// Walks a header list from its first entry: test get_HasCurrentHeader, read the pair, then call
// MoveNext until it reports FALSE. An empty list has no current header from the start, so reading
// before testing would fail.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
    // The callee allocates both strings and the caller releases them with CoTaskMemFree. The same
    // COM rule covers the other LPWSTR* out parameters in these interfaces.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;
};

// IUnknown takes slots 0 to 2, so GetHeader sits in slot 3 here. In the response headers it sits
// in slot 5, behind AppendHeader and Contains; the two interfaces look alike but cannot stand in
// for each other.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    // For a name that occurs more than once; the iterator then visits only the entries with that
    // name.
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    // Replaces the value when the header exists and adds it otherwise, so it cannot build up
    // repeated headers.
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
    // Adds a further entry even if the name is already there, which headers such as Set-Cookie
    // need.
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

// Describes an intercepted request. The put_ methods change what the runtime sends on if the host
// supplies no response of its own.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
    // Hands out a reference that the caller must release, as do the other methods here with an
    // interface out parameter.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    // There is no put_Headers: headers are changed through the object returned here.
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Implemented by the runtime and made with CreateWebResourceResponse on the environment. The host
// fills it and hands it over through put_Response.
struct ICoreWebView2WebResourceResponse : IUnknown {
    // The body is a stream that the runtime reads after the handler has handed the response over,
    // so its data must stay valid beyond that call.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) = 0;
};

// Keeps an event open after its handler has returned, so that the answer can be given later.
struct ICoreWebView2Deferral : IUnknown {
    // Has to be called on every path once a deferral was taken; until then the request or
    // permission it belongs to stays pending.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// The arguments of one intercepted request. If the handler sets no response, the request goes on
// its normal way to the network.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // To be taken before the handler returns, since the runtime treats the event as answered after
    // that.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

// A read-only list with valid indexes from 0 to count minus 1. Elements come back as IUnknown, so
// the caller queries each for the type it expects.
struct ICoreWebView2ObjectCollectionView : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that sent the message, which lets a handler tell which page it
    // is listening to.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for any kind of message. If the page posts the string hi, this gives "hi" with its
    // JSON quotes, while TryGetWebMessageAsString gives the two bare letters.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails with E_INVALIDARG when the page posted something other than a string, so a failure
    // here can simply mean another type of message.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Inherits slots 3 to 5 and adds slot 6. The pointer must come from a query: casting the first
// version would call past the end of an older runtime's vtable.
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
    virtual HRESULT STDMETHODCALLTYPE
    get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* kind) = 0;
    // Tells whether the request followed a user action such as a click.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(PermissionState* state) = 0;
    // Only the state set by the time the handler returns, or by the time a deferral completes, has
    // an effect. Without a call it stays at the default.
    virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// The kind is the one detail offered here, and it decides whether a reload can help or the web
// view is lost.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // FALSE makes get_WebErrorStatus worth reading, as that gives the reason.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) = 0;
    // The same number appears in the other events of one navigation, which makes it possible to
    // match them when navigations overlap.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Raised for key combinations and special keys, not for ordinary typing, while the web view has
// focus.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
    // The raw lParam of the key message; get_PhysicalKeyStatus returns the same information
    // already split into fields.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // TRUE keeps the key from the web content and the browser's own shortcuts. It must be set
    // before Invoke returns, because the browser waits for the answer.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Handlers the host implements.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Called once. The environment is null when the result is a failure, so OnEnvironmentCreated
    // tests both before it uses the pointer.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                             ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Same shape as the environment handler. The pointer is lent for the duration of the call, so
    // a handler that wants to keep the controller needs its own reference, as OnControllerCreated
    // does.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                             ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // The shape shared by the event handlers: the sender, then the arguments. Both are lent for
    // the call only, and work that outlasts it needs its own references.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    // Leaving the arguments untouched hands the decision back to the runtime.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    // Runs on the user interface thread, so slow work here holds up the page and the window alike;
    // a deferral lets the response follow later.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
    // The event has no data of its own, hence the bare IUnknown. The new state is read from the
    // sender with get_ContainsFullScreenElement.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    // The sender is the controller and not the web view, because keyboard handling belongs to the
    // controller.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // The id is what RemoveScriptToExecuteOnDocumentCreated wants back. The handler in
    // CreateWebView ignores it and checks only the result.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

// The options object: the host implements both; the second derives from IUnknown only.

struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The roles are reversed in this interface: the runtime calls the getter, so the host
    // allocates the string with CoTaskMemAlloc and the runtime frees it. A pointer into a host
    // string would be freed by the wrong owner.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    // The oldest runtime version the host accepts; creating the environment fails if the installed
    // one is older.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Its first method takes slot 3. If it derived from the first options interface, whose eight
// methods fill slots 3 to 10, it would start at slot 11 and the runtime would call the wrong
// method.
struct ICoreWebView2EnvironmentOptions2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) = 0;
};

// Objects of the runtime.

struct ICoreWebView2Environment : IUnknown {
    // Returns as soon as the work is started. The controller comes through the handler, which is
    // called from the message loop of the calling thread.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // The headers are one string with one "Name: value" entry per line, and the status and reason
    // are given separately.
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) = 0;
    // Names the runtime actually in use, which may differ from the one found by a registry lookup
    // made at another moment.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// The window's side of a web view: place, visibility, zoom, focus and keys. What concerns the page
// is in ICoreWebView2. The 23 methods fill slots 3 to 25.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle goes by value and is relative to the parent's client area. Its unit depends on
    // the bounds mode.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Changes both in one step, so the page is not laid out once for each.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    // Takes no position: the runtime looks up the parent's place itself and only needs to know
    // when.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the web view down. Releasing the references alone is not the same, and after this call
    // the other methods fail.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The way from the controller to the page. It occupies slot 25, the last of this interface.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Adds slots 26 and 27 behind the 23 inherited methods, so an object that offers this interface
// can also be used through the first one.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Colour* colour) = 0;
    // Accepts alpha 0 or 255 only, which is why WebViewBackground rounds every other value up.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Colour colour) = 0;
};

// Starts at slot 28, and put_BoundsMode ends it at slot 35. Removing an unused method above would
// move the later ones and make start-up call something else.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
    // FALSE stops the runtime from following the monitor's scale by itself when the window moves
    // to another screen.
    virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* handler,
                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(BoundsMode* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(BoundsMode mode) = 0;
};

// Nine switches as pairs of getter and setter in slots 3 to 20. A change takes effect with the
// next navigation, so CreateWebView sets its switches before the first one.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    // Must stay on for messages from the page to reach the host at all; turning it off also
    // silences WebMessageReceived.
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    // Covers the runtime's own right-click menu. A menu the page draws itself is not affected.
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// Slots 21 and 22. The value replaces the whole user agent string and is not appended to it.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

// Slots 23 and 24. Switches off browser shortcuts such as reload, find and print, while editing
// keys such as copy and paste keep working.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// Two pairs, slots 25 to 28. CreateWebView does not use them, but the interfaces derived from this
// one need the places filled.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};

// Slots 31 and 32, the end of the chain of settings. Swiping sideways on a touch screen would
// otherwise go back or forward in the history.
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};

// The page's side of a web view: navigation, scripts, messages and requests. Its calls belong on
// the thread that created it, and each event comes as an add_ and remove_ pair linked by a token.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Only starts the load; the outcome arrives later through NavigationCompleted. The address
    // needs its scheme, or the call fails.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
        ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // Takes the same handler type as the top-level event, so one handler put on both cannot tell
    // from its type which event called it.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // The script runs in each document created from then on, before the page's own scripts. A
    // document that already exists is not touched.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs once in the current document, and the handler receives the result as JSON.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    // The image is complete in the stream only when the handler is called, so the stream must be
    // kept until then.
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(CapturePreviewImageFormat format, IStream* image,
                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The page receives the parsed value, so a JSON object arrives as an object.
    // PostWebMessageAsString delivers its text as a string without parsing.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters_json,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    // Gives one receiver for each protocol event name; the host subscribes on that receiver and
    // not on the web view.
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR event_name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
        ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
    // Stays silent until a filter is added: the subscription says who is called, and
    // AddWebResourceRequestedFilter says for what.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // In the pattern, * stands for any run of characters and ? for a single one. Several filters
    // add up, and a request needs to match just one of them.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    WebResourceContext context) = 0;
    // Needs the same pattern and context that were used to add the filter.
    virtual HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    // Raised when a script asks to close the window. Nothing closes by itself, as the window
    // belongs to the host.
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// The runtime client library's export that creates the environment: the value 1, the value
// 0 (an installed runtime), the user data folder, the options and the completion handler.
using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(
    int, int, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using CanUnloadNowEntry = HRESULT(STDMETHODCALLTYPE*)();

}  // namespace zelnory::webview2
