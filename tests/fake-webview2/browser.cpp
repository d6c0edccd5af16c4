// The environment, the controller, the core web view and its settings.
#include "tests/fake-webview2/browser.h"

#include "tests/fake-webview2/runtime.h"

namespace zelnory::fake_webview2 {
namespace {

// These names are passed to Call as the owner of a method. Methods added by a later interface
// version are reported under that version, so the controller classes below use kController2 and
// kController3 beside kController.
constexpr const char* kEnvironment = "ICoreWebView2Environment";
constexpr const char* kController = "ICoreWebView2Controller";
constexpr const char* kController2 = "ICoreWebView2Controller2";
constexpr const char* kController3 = "ICoreWebView2Controller3";
constexpr const char* kWebView = "ICoreWebView2";

// add_Event and remove_Event over a handler list of `lists`, keyed by the event's name.
#define ZELNORY_EVENT(owner, lists, Event, Handler)                                            \
    HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, wv::EventRegistrationToken* token) \
        override {                                                                             \
        Call call{*this, owner, "add_" #Event};                                                \
        return lists[#Event].Add(call, handler, token);                                        \
    }                                                                                          \
    HRESULT STDMETHODCALLTYPE remove_##Event(wv::EventRegistrationToken token) override {      \
        Call call{*this, owner, "remove_" #Event};                                             \
        return lists[#Event].Remove(call, token);                                              \
    }

// get_Name and put_Name of a BOOL setting.
#define ZELNORY_FLAG(owner, Name)                                \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
        Call call{*this, owner, "get_" #Name};                   \
        return GiveBool(call, value, flags_[#Name]);             \
    }                                                            \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
        Call call{*this, owner, "put_" #Name};                   \
        call.Arg("value", JsonBool(value));                      \
        if (auto stop = call.Stop()) return *stop;               \
        flags_[#Name] = value != FALSE;                          \
        return call.Finish(S_OK);                                \
    }

// Empties the lists but keeps the map entries. It can run twice over the same map, once from Close
// and again when the object is released, so it must cope with lists that are already empty.
void ReleaseAll(std::map<std::string, HandlerList, std::less<>>& lists) {
    for (auto& [event, list] : lists)
        list.Clear();
}

// One object stands for all six versions of the settings interface, and the ids of all six are
// handed to Object. The flags live here, while the user agent lives in the shared Browser, where
// code outside this class can read it too.
class Settings final : public Object<wv::ICoreWebView2Settings6> {
public:
    explicit Settings(Browser* browser)
        : Object("ICoreWebView2Settings",
                 {&wv::kIidSettings, &wv::kIidSettings2, &wv::kIidSettings3, &wv::kIidSettings4,
                  &wv::kIidSettings5, &wv::kIidSettings6}),
          browser_(browser) {
        // the runtime's defaults
        for (const char* name :
             {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
              "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
              "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
              "AreBrowserAcceleratorKeysEnabled", "IsGeneralAutofillEnabled", "IsPinchZoomEnabled",
              "IsSwipeNavigationEnabled"}) {
            // The keys must match the names given to ZELNORY_FLAG below letter for letter. The
            // getters look them up with operator[], which inserts false for an unknown key, so a
            // misspelt name would silently read as off.
            flags_[name] = true;
        }
        flags_["IsPasswordAutosaveEnabled"] = false;
    }

    // Each of these lines produces a getter and a setter that share one entry of flags_. The
    // setter changes the entry only after Stop has let the call through, and it turns any nonzero
    // BOOL into true.
    ZELNORY_FLAG("ICoreWebView2Settings", IsScriptEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", IsWebMessageEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", AreDefaultScriptDialogsEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", IsStatusBarEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", AreDevToolsEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", AreDefaultContextMenusEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", AreHostObjectsAllowed)
    ZELNORY_FLAG("ICoreWebView2Settings", IsZoomControlEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings", IsBuiltInErrorPageEnabled)

    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
        Call call{*this, "ICoreWebView2Settings2", "get_UserAgent"};
        return GiveText(call, value, browser_->user_agent);
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        Call call{*this, "ICoreWebView2Settings2", "put_UserAgent"};
        // The argument is noted before Stop is asked, so it is attached to the call even when the
        // call ends early. The setters in this file keep to this order: arguments, Stop,
        // validation, state change, Finish.
        call.Arg("value", JsonText(value));
        if (auto stop = call.Stop()) return *stop;
        // Null has to be turned away before the assignment, since a wide string cannot be assigned
        // from a null pointer.
        if (!value) return call.Finish(E_INVALIDARG);
        browser_->user_agent = value;
        return call.Finish(S_OK);
    }

    // The interface name changes from here on because these settings were added by later versions;
    // the flags still share the one map.
    ZELNORY_FLAG("ICoreWebView2Settings3", AreBrowserAcceleratorKeysEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings4", IsPasswordAutosaveEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings4", IsGeneralAutofillEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings5", IsPinchZoomEnabled)
    ZELNORY_FLAG("ICoreWebView2Settings6", IsSwipeNavigationEnabled)

private:
    // Not owned. The Controller creates the Browser, and the settings only read and write through
    // this pointer.
    Browser* browser_;
    std::map<std::string, bool, std::less<>> flags_;
};

// The page side of the fake. It has no document or script engine: a navigation only changes the
// address and the navigation id kept in Browser, and the event methods only store handlers in
// Browser, from where they can be called by other code.
class WebView final : public Object<wv::ICoreWebView2> {
public:
    explicit WebView(Browser* browser)
        : Object(kWebView, {&wv::kIidWebView}),
          browser_(browser),
          settings_(new Settings(browser)) {
        // The two pointers name the same object, once for its state as an Object and once for its
        // interface. Neither takes a reference, so being registered here does not keep the web
        // view alive.
        browser_->webview_object = this;
        browser_->webview = this;
    }

    HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** settings) override {
        Call call{*this, kWebView, "get_Settings"};
        return GiveObject<wv::ICoreWebView2Settings>(call, settings, settings_);
    }

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        Call call{*this, kWebView, "get_Source"};
        // A failure set in source_fails is returned for every read until Navigate clears it. Stop
        // still comes first, so an early end chosen there wins over source_fails.
        if (browser_->source_fails) {
            if (auto stop = call.Stop(uri)) return *stop;
            return call.Finish(*browser_->source_fails);
        }
        return GiveText(call, uri, browser_->source);
    }

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        Call call{*this, kWebView, "Navigate"};
        call.Arg("uri", JsonText(uri));
        if (auto stop = call.Stop()) return *stop;
        if (!uri) return call.Finish(E_INVALIDARG);
        // Address and id are updated before NavigationStarted runs, so whatever it sets off
        // already sees the new page. A call that was stopped or had a null address leaves both as
        // they were.
        browser_->source = uri;
        browser_->source_fails.reset();
        ++browser_->navigation_id;
        // The call is finished before NavigationStarted is told, and its result is kept for the
        // return. Anything that follows from the navigation therefore comes after the end of the
        // Navigate call and not in the middle of it.
        const HRESULT result = call.Finish(S_OK);
        NavigationStarted();
        return result;
    }

    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        Call call{*this, kWebView, "NavigateToString"};
        call.Arg("html", JsonText(html));
        if (auto stop = call.Stop()) return *stop;
        if (!html) return call.Finish(E_INVALIDARG);
        // The supplied text is noted as an argument but not kept; the address becomes about:blank
        // as for a page without one of its own. The id advances as in Navigate, but
        // NavigationStarted is not called.
        browser_->source = L"about:blank";
        ++browser_->navigation_id;
        return call.Finish(S_OK);
    }

    // The lists are keyed by the event's name and not by the handler type. NavigationStarting and
    // FrameNavigationStarting take the same type of handler and still have separate lists.
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, NavigationStarting,
                  wv::ICoreWebView2NavigationStartingEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, ContentLoading,
                  wv::ICoreWebView2ContentLoadingEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, SourceChanged,
                  wv::ICoreWebView2SourceChangedEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, HistoryChanged,
                  wv::ICoreWebView2HistoryChangedEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, NavigationCompleted,
                  wv::ICoreWebView2NavigationCompletedEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, FrameNavigationStarting,
                  wv::ICoreWebView2NavigationStartingEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, FrameNavigationCompleted,
                  wv::ICoreWebView2NavigationCompletedEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, ScriptDialogOpening,
                  wv::ICoreWebView2ScriptDialogOpeningEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, PermissionRequested,
                  wv::ICoreWebView2PermissionRequestedEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, ProcessFailed,
                  wv::ICoreWebView2ProcessFailedEventHandler)

    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        Call call{*this, kWebView, "AddScriptToExecuteOnDocumentCreated"};
        call.Arg("script", JsonText(script)).Arg("handler", JsonPresence(handler));
        if (auto stop = call.Stop()) return *stop;
        if (!script) return call.Finish(E_INVALIDARG);
        // Ids count up from "1" and are used up only by accepted calls. The script text itself is
        // not stored, as no page is there to run it.
        const std::wstring id = std::to_wstring(++scripts_);
        if (handler) {
            // The caller may drop its own reference as soon as this method returns, so one is held
            // for the posted function and given back at its end.
            handler->AddRef();
            // The function captures the handler and a copy of the id but not this web view, so it
            // can still run after the web view has been released.
            Post([handler, id] {
                // The configuration is read when the posted function runs, not when the method was
                // called, so a failure that is set in between still applies.
                const auto failure = ActiveConfig().script_fails;
                const HRESULT given = failure.value_or(S_OK);
                // On failure the handler gets the error code with a null id; on success it gets
                // S_OK and an id that is valid during the call, because the string belongs to the
                // captured copy.
                const HRESULT returned = handler->Invoke(given, failure ? nullptr : id.c_str());
                // Recorded after Invoke because the entry includes what the handler returned.
                // Calls the handler makes on the fake are therefore made before this entry is
                // written.
                Record("completion",
                       {{"handler", JsonText("ICoreWebView2AddScriptToExecuteOnDocumentCreated"
                                             "CompletedHandler")},
                        {"given", JsonHresult(given)},
                        {"id", failure ? "null" : JsonText(id)},
                        {"returned", JsonHresult(returned)}});
                handler->Release();
            });
        }
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        Call call{*this, kWebView, "RemoveScriptToExecuteOnDocumentCreated"};
        call.Arg("id", JsonText(id));
        if (auto stop = call.Stop()) return *stop;
        // Any id is accepted, including one that was never handed out, because no list of scripts
        // is kept to look it up in.
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR script, wv::ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        Call call{*this, kWebView, "ExecuteScript"};
        call.Arg("script", JsonText(script)).Arg("handler", JsonPresence(handler));
        if (auto stop = call.Stop()) return *stop;
        if (!script) return call.Finish(E_INVALIDARG);
        // Without a page behind it there is no result to hand a completion handler; the
        // host runs its scripts without one.
        return call.Finish(handler ? E_NOTIMPL : S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    CapturePreview(wv::CapturePreviewImageFormat format, IStream* image,
                   wv::ICoreWebView2CapturePreviewCompletedHandler* handler) override {
        Call call{*this, kWebView, "CapturePreview"};
        call.Arg("format", JsonNumber(format))
            .Arg("image", JsonPresence(image))
            .Arg("handler", JsonPresence(handler));
        if (auto stop = call.Stop()) return *stop;
        // The call is noted with all its arguments before it is declined, so an attempt to use it
        // can still be seen. The other methods here that return E_NOTIMPL work the same way.
        return call.Finish(E_NOTIMPL);
    }

    HRESULT STDMETHODCALLTYPE Reload() override { return Plain("Reload"); }

    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        Call call{*this, kWebView, "PostWebMessageAsJson"};
        call.Arg("json", JsonText(json));
        if (auto stop = call.Stop()) return *stop;
        // Only null is refused. The text is not parsed, so malformed JSON is accepted here.
        return call.Finish(json ? S_OK : E_INVALIDARG);
    }

    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        Call call{*this, kWebView, "PostWebMessageAsString"};
        call.Arg("text", JsonText(text));
        if (auto stop = call.Stop()) return *stop;
        return call.Finish(text ? S_OK : E_INVALIDARG);
    }

    ZELNORY_EVENT(kWebView, browser_->webview_handlers, WebMessageReceived,
                  wv::ICoreWebView2WebMessageReceivedEventHandler)

    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters_json,
        wv::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        Call call{*this, kWebView, "CallDevToolsProtocolMethod"};
        call.Arg("method", JsonText(method))
            .Arg("parameters", JsonText(parameters_json))
            .Arg("handler", JsonPresence(handler));
        if (auto stop = call.Stop()) return *stop;
        return call.Finish(E_NOTIMPL);
    }

    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
        Call call{*this, kWebView, "get_BrowserProcessId"};
        return GiveNumber<UINT32>(call, id, 4242);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
        Call call{*this, kWebView, "get_CanGoBack"};
        // No history is kept, since Navigate simply overwrites the address. Both directions are
        // reported as unavailable, and GoBack and GoForward succeed without changing the page.
        return GiveBool(call, can, false);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override {
        Call call{*this, kWebView, "get_CanGoForward"};
        return GiveBool(call, can, false);
    }
    HRESULT STDMETHODCALLTYPE GoBack() override { return Plain("GoBack"); }
    HRESULT STDMETHODCALLTYPE GoForward() override { return Plain("GoForward"); }

    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR event_name, wv::ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
        Call call{*this, kWebView, "GetDevToolsProtocolEventReceiver"};
        call.Arg("event", JsonText(event_name));
        // Methods with an out parameter hand the pointer to Stop, so that it can deal with the
        // pointer when the call ends early.
        if (auto stop = call.Stop(receiver)) return *stop;
        return call.Finish(E_NOTIMPL);
    }

    // This is the interface's own method for halting a navigation. It is unrelated to Call::Stop,
    // which decides whether a faked method ends early.
    HRESULT STDMETHODCALLTYPE Stop() override { return Plain("Stop"); }

    ZELNORY_EVENT(kWebView, browser_->webview_handlers, NewWindowRequested,
                  wv::ICoreWebView2NewWindowRequestedEventHandler)
    ZELNORY_EVENT(kWebView, browser_->webview_handlers, DocumentTitleChanged,
                  wv::ICoreWebView2DocumentTitleChangedEventHandler)

    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        Call call{*this, kWebView, "get_DocumentTitle"};
        return GiveText(call, title, L"");
    }

    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override {
        Call call{*this, kWebView, "AddHostObjectToScript"};
        call.Arg("name", JsonText(name)).Arg("object", JsonPresence(object));
        if (auto stop = call.Stop()) return *stop;
        return call.Finish(E_NOTIMPL);
    }

    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override {
        Call call{*this, kWebView, "RemoveHostObjectFromScript"};
        call.Arg("name", JsonText(name));
        if (auto stop = call.Stop()) return *stop;
        // Succeeds for any name, although AddHostObjectToScript never adds one.
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return Plain("OpenDevToolsWindow"); }

    ZELNORY_EVENT(kWebView, browser_->webview_handlers, ContainsFullScreenElementChanged,
                  wv::ICoreWebView2ContainsFullScreenElementChangedEventHandler)

    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
        Call call{*this, kWebView, "get_ContainsFullScreenElement"};
        return GiveBool(call, contains, false);
    }

    ZELNORY_EVENT(kWebView, browser_->webview_handlers, WebResourceRequested,
                  wv::ICoreWebView2WebResourceRequestedEventHandler)

    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, wv::WebResourceContext context) override {
        Call call{*this, kWebView, "AddWebResourceRequestedFilter"};
        call.Arg("uri", JsonText(uri)).Arg("context", JsonNumber(context));
        if (auto stop = call.Stop()) return *stop;
        // The context has to lie between 0 and kWebResourceContextOther, both included. A rejected
        // filter leaves the list untouched.
        if (!uri || context < 0 || context > wv::kWebResourceContextOther)
            return call.Finish(E_INVALIDARG);
        // Duplicates are not merged: adding the same pair twice leaves two entries, and each needs
        // a removal of its own.
        browser_->filters.push_back({uri, context});
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, wv::WebResourceContext context) override {
        Call call{*this, kWebView, "RemoveWebResourceRequestedFilter"};
        call.Arg("uri", JsonText(uri)).Arg("context", JsonNumber(context));
        if (auto stop = call.Stop()) return *stop;
        auto& filters = browser_->filters;
        // The uri test in the loop condition keeps a null pointer out of the comparison below;
        // with null the loop does not run and the method ends in E_INVALIDARG.
        for (auto filter = filters.begin(); uri && filter != filters.end(); ++filter) {
            // Both parts must be equal. The address is compared as given, so a wildcard in it
            // matches only a filter added with the same wildcard.
            if (filter->first == uri && filter->second == context) {
                // Erasing invalidates the iterator, so the method returns at once. This also
                // limits a call to one entry: of two equal filters the first is removed and the
                // second stays.
                filters.erase(filter);
                return call.Finish(S_OK);
            }
        }
        return call.Finish(E_INVALIDARG);
    }

    ZELNORY_EVENT(kWebView, browser_->webview_handlers, WindowCloseRequested,
                  wv::ICoreWebView2WindowCloseRequestedEventHandler)

private:
    // Shared body for methods that take no arguments and have no effect in the fake. The name
    // passed in must be that of the calling method, since it is what the call is filed under.
    HRESULT Plain(const char* method) {
        Call call{*this, kWebView, method};
        if (auto stop = call.Stop()) return *stop;
        return call.Finish(S_OK);
    }

    // Drops the host's handlers and the reference to the settings that came from creating them in
    // the constructor. A host that holds a settings reference of its own can go on using that
    // object.
    void Released() override {
        ReleaseAll(browser_->webview_handlers);
        settings_->Release();
    }

    Browser* browser_;
    Settings* settings_;
    // Number of scripts accepted so far, which is also the last id handed out.
    int scripts_ = 0;
};

// The window side of the fake, and the owner of the Browser and the web view. Values set by the
// host are stored and given back by the matching getter; no setter calls a handler, so a changed
// zoom or scale raises no event from here.
class Controller final : public Object<wv::ICoreWebView2Controller3> {
public:
    // Share takes the reference to the environment that Released gives back, so the environment
    // lives at least as long as its controllers.
    Controller(wv::ICoreWebView2Environment* environment, HWND parent)
        : Object(kController, {&wv::kIidController, &wv::kIidController2, &wv::kIidController3}),
          environment_(Share(environment)),
          browser_(new Browser) {
        browser_->parent = parent;
        parent_ = parent;
        // The user agent starts as the default for the configured browser version; put_UserAgent
        // in the settings later overwrites this same field.
        browser_->user_agent = DefaultUserAgent(BrowserVersion());
        browser_->controller_object = this;
        browser_->controller = this;
        // Created last, because the web view's constructor writes its own address into browser_
        // and passes browser_ on to the settings.
        webview_ = new WebView(browser_);
    }

    // A borrowed pointer; the environment uses it to announce the new browser before the host has
    // seen the controller.
    Browser* browser() { return browser_; }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        Call call{*this, kController, "get_IsVisible"};
        return GiveBool(call, visible, visible_);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        Call call{*this, kController, "put_IsVisible"};
        call.Arg("value", JsonBool(visible));
        if (auto stop = call.Stop()) return *stop;
        visible_ = visible != FALSE;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        Call call{*this, kController, "get_Bounds"};
        // The write to the pointer follows with no check in between, so this code relies on Stop
        // to end the call when the pointer cannot be used. The getters for the parent window and
        // the background colour have the same shape.
        if (auto stop = call.Stop(bounds)) return *stop;
        *bounds = bounds_;
        call.Out("value", JsonRect(bounds_));
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        Call call{*this, kController, "put_Bounds"};
        call.Arg("value", JsonRect(bounds));
        if (auto stop = call.Stop()) return *stop;
        bounds_ = bounds;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
        Call call{*this, kController, "get_ZoomFactor"};
        return GiveDouble(call, factor, zoom_);
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
        Call call{*this, kController, "put_ZoomFactor"};
        call.Arg("value", JsonDouble(factor));
        if (auto stop = call.Stop()) return *stop;
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // numbers: NaN > 0 is false, whereas a test for factor <= 0 would let NaN through.
        if (!(factor > 0)) return call.Finish(E_INVALIDARG);
        zoom_ = factor;
        return call.Finish(S_OK);
    }

    ZELNORY_EVENT(kController, browser_->controller_handlers, ZoomFactorChanged,
                  wv::ICoreWebView2ZoomFactorChangedEventHandler)

    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) override {
        Call call{*this, kController, "SetBoundsAndZoomFactor"};
        call.Arg("bounds", JsonRect(bounds)).Arg("factor", JsonDouble(factor));
        if (auto stop = call.Stop()) return *stop;
        // The check stands before both assignments, so a bad factor leaves the bounds unchanged as
        // well and the pair is set together or not at all.
        if (!(factor > 0)) return call.Finish(E_INVALIDARG);
        bounds_ = bounds;
        zoom_ = factor;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE MoveFocus(wv::MoveFocusReason reason) override {
        Call call{*this, kController, "MoveFocus"};
        call.Arg("reason", JsonNumber(reason));
        if (auto stop = call.Stop()) return *stop;
        // The reason is noted but no focus moves, and the GotFocus handlers are not called from
        // here.
        return call.Finish(S_OK);
    }

    // Controller events go into a map of their own, apart from those of the web view. Close
    // empties both maps, while releasing the controller empties this one and leaves the other to
    // the web view.
    ZELNORY_EVENT(kController, browser_->controller_handlers, MoveFocusRequested,
                  wv::ICoreWebView2MoveFocusRequestedEventHandler)
    ZELNORY_EVENT(kController, browser_->controller_handlers, GotFocus,
                  wv::ICoreWebView2FocusChangedEventHandler)
    ZELNORY_EVENT(kController, browser_->controller_handlers, LostFocus,
                  wv::ICoreWebView2FocusChangedEventHandler)
    ZELNORY_EVENT(kController, browser_->controller_handlers, AcceleratorKeyPressed,
                  wv::ICoreWebView2AcceleratorKeyPressedEventHandler)

    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        Call call{*this, kController, "get_ParentWindow"};
        if (auto stop = call.Stop(parent)) return *stop;
        *parent = parent_;
        call.Out("value", JsonWindow(parent_));
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        Call call{*this, kController, "put_ParentWindow"};
        call.Arg("value", JsonWindow(parent));
        if (auto stop = call.Stop()) return *stop;
        // Only the controller's own value changes; browser_->parent keeps the window the
        // controller was created for.
        parent_ = parent;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        Call call{*this, kController, "NotifyParentWindowPositionChanged"};
        if (auto stop = call.Stop()) return *stop;
        return call.Finish(S_OK);
    }

    // The web view goes away: no event reaches the host after this, and the runtime lets go
    // of every handler.
    HRESULT STDMETHODCALLTYPE Close() override {
        Call call{*this, kController, "Close"};
        if (auto stop = call.Stop()) return *stop;
        // Set before the handlers are let go, so that Unreachable already gives the closed answer
        // if releasing one of them runs further code. A Close that was stopped changes nothing.
        browser_->closed = true;
        ReleaseAll(browser_->webview_handlers);
        ReleaseAll(browser_->controller_handlers);
        // The web view and the environment are still referenced after this; they are given up only
        // when the controller itself is released.
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** webview) override {
        Call call{*this, kController, "get_CoreWebView2"};
        // The host gets the same web view on every call, the one made in the constructor.
        return GiveObject<wv::ICoreWebView2>(call, webview, webview_);
    }

    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(wv::Colour* colour) override {
        Call call{*this, kController2, "get_DefaultBackgroundColor"};
        if (auto stop = call.Stop(colour)) return *stop;
        *colour = colour_;
        call.Out("value", JsonColour(colour_));
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::Colour colour) override {
        Call call{*this, kController2, "put_DefaultBackgroundColor"};
        call.Arg("value", JsonColour(colour));
        if (auto stop = call.Stop()) return *stop;
        // Stored as given, with no check of the alpha part.
        colour_ = colour;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override {
        Call call{*this, kController3, "get_RasterizationScale"};
        return GiveDouble(call, scale, scale_);
    }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
        Call call{*this, kController3, "put_RasterizationScale"};
        call.Arg("value", JsonDouble(scale));
        if (auto stop = call.Stop()) return *stop;
        // Refuses zero, negative numbers and NaN, in the same way as the zoom factor.
        if (!(scale > 0)) return call.Finish(E_INVALIDARG);
        scale_ = scale;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override {
        Call call{*this, kController3, "get_ShouldDetectMonitorScaleChanges"};
        return GiveBool(call, value, detect_scale_);
    }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override {
        Call call{*this, kController3, "put_ShouldDetectMonitorScaleChanges"};
        call.Arg("value", JsonBool(value));
        if (auto stop = call.Stop()) return *stop;
        // Only the flag is kept. The scale changes through put_RasterizationScale alone, whatever
        // this is set to.
        detect_scale_ = value != FALSE;
        return call.Finish(S_OK);
    }

    ZELNORY_EVENT(kController3, browser_->controller_handlers, RasterizationScaleChanged,
                  wv::ICoreWebView2RasterizationScaleChangedEventHandler)

    HRESULT STDMETHODCALLTYPE get_BoundsMode(wv::BoundsMode* mode) override {
        Call call{*this, kController3, "get_BoundsMode"};
        return GiveNumber<wv::BoundsMode>(call, mode, bounds_mode_);
    }
    HRESULT STDMETHODCALLTYPE put_BoundsMode(wv::BoundsMode mode) override {
        Call call{*this, kController3, "put_BoundsMode"};
        call.Arg("value", JsonNumber(mode));
        if (auto stop = call.Stop()) return *stop;
        bounds_mode_ = mode;
        return call.Finish(S_OK);
    }

private:
    void Released() override {
        // Only the controller's lists are emptied here. The web view clears its own when it is
        // released, so a host that still holds it keeps those handlers.
        ReleaseAll(browser_->controller_handlers);
        webview_->Release();
        // Gives back the reference taken with Share in the constructor. The Browser is left in
        // place, which lets Unreachable be asked about it afterwards.
        environment_->Release();
    }

    wv::ICoreWebView2Environment* environment_;
    Browser* browser_;
    WebView* webview_ = nullptr;
    // The initial values from here on are what the getters return until the host sets something:
    // visible, empty bounds, zoom and scale of 1, an opaque white background, and bounds in raw
    // pixels.
    bool visible_ = true;
    RECT bounds_{};
    double zoom_ = 1.0;
    HWND parent_ = nullptr;
    wv::Colour colour_{255, 255, 255, 255};
    double scale_ = 1.0;
    bool detect_scale_ = true;
    wv::BoundsMode bounds_mode_ = wv::kBoundsModeUseRawPixels;
};

// The entry point for the host: it makes controllers asynchronously, makes responses directly, and
// reports the browser version. It has no Browser of its own, as one comes into being with each
// controller, so its event handlers are kept in the object itself.
class Environment final : public Object<wv::ICoreWebView2Environment> {
public:
    Environment() : Object(kEnvironment, {&wv::kIidEnvironment}) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent,
        wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        Call call{*this, kEnvironment, "CreateCoreWebView2Controller"};
        call.Arg("parent", JsonWindow(parent)).Arg("handler", JsonPresence(handler));
        if (auto stop = call.Stop()) return *stop;
        // A handler is required here, unlike for AddScriptToExecuteOnDocumentCreated, because it
        // is the only way the new controller reaches the host.
        if (!handler) return call.Finish(E_INVALIDARG);
        // both stay alive until the handler has run, as they would in the runtime
        handler->AddRef();
        AddRef();
        // The controller is made in the posted function and not in the call, so a host cannot
        // count on having one when this method returns S_OK.
        Post([this, parent, handler] {
            // Read when the function runs, as with script_fails. On failure no controller or
            // Browser is created, and the handler gets the error code with a null pointer.
            const auto failure = ActiveConfig().controller_fails;
            Controller* controller = failure ? nullptr : new Controller(this, parent);
            // Comes before Invoke, because the handler may start using the controller at once, for
            // example to navigate, and the browser has to be announced by then.
            if (controller) BrowserCreated(controller->browser());
            const HRESULT given = failure.value_or(S_OK);
            // The handler is lent the controller for the length of this call and must take a
            // reference of its own to keep it.
            const HRESULT returned = handler->Invoke(given, controller);
            Record(
                "completion",
                {{"handler", JsonText("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler")},
                 {"given", JsonHresult(given)},
                 {"returned", JsonHresult(returned)}});
            // Gives up the reference from creation. If the handler kept none, the controller goes
            // away here, and its web view and its reference to the environment go with it.
            if (controller) controller->Release();
            handler->Release();
            // Drops the environment's reference last, since it may be the final one and nothing in
            // this function may touch the environment after it.
            Release();
        });
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              wv::ICoreWebView2WebResourceResponse** response) override {
        Call call{*this, kEnvironment, "CreateWebResourceResponse"};
        call.Arg("content", JsonPresence(content))
            .Arg("status", JsonNumber(status))
            .Arg("reason", JsonText(reason))
            .Arg("headers", JsonText(headers));
        // Stop stands before the response is made, so a call that ends early creates no object
        // that someone would have to release.
        if (auto stop = call.Stop(response)) return *stop;
        *response = NewResponse(content, status, reason ? reason : L"", headers ? headers : L"");
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        Call call{*this, kEnvironment, "get_BrowserVersionString"};
        // The same version string goes into the default user agent, so the two agree until the
        // host sets a user agent of its own.
        return GiveText(call, version, BrowserVersion());
    }

    ZELNORY_EVENT(kEnvironment, handlers_, NewBrowserVersionAvailable,
                  wv::ICoreWebView2NewBrowserVersionAvailableEventHandler)

private:
    // Handlers can hold references back into the host, so they are let go together with the
    // environment.
    void Released() override { ReleaseAll(handlers_); }

    std::map<std::string, HandlerList, std::less<>> handlers_;
};

#undef ZELNORY_EVENT
#undef ZELNORY_FLAG

}  // namespace

// Gives the reason why the host can no longer be reached through this browser, or std::nullopt if
// it can. The first reason that applies wins: a controller that was closed and then released is
// reported as closed. Dead is asked of objects that may already be released, so they must stay
// readable after their last reference is gone.
std::optional<std::string> Unreachable(const Browser& browser) {
    if (browser.closed) return "the controller was closed";
    if (browser.controller_object->Dead()) return "the controller was released";
    if (browser.webview_object->Dead()) return "the web view was released";
    return std::nullopt;
}

// The caller receives the reference the object is created with and has to release it.
wv::ICoreWebView2Environment* NewEnvironment() {
    return new Environment;
}

std::wstring DefaultUserAgent(std::wstring_view version) {
    // A wide literal cannot be joined to a string view with +, so the version is copied into a
    // string first.
    const std::wstring v{version};
    return L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
           L"Chrome/" +
           v + L" Safari/537.36 Edg/" + v;
}

}  // namespace zelnory::fake_webview2
