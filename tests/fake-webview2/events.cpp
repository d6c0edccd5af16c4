// The events other than web resource requests: their argument objects and how they are
// raised. Each raise writes one "event" record once the handlers have returned.
#include <memory>

#include "tests/fake-webview2/browser.h"
#include "tests/fake-webview2/runtime.h"

namespace zelnory::fake_webview2 {
namespace {

// Plays navigation, message, permission, key and process-failure events to the registered handlers
// and records how they went. Each raise builds an argument object from the step, passes it to the
// handlers through InvokeEach, gives up its own reference and writes the event record. A
// permission request can end later than its raise: its arguments, its deferrals and the raise
// share one PermissionDecision, and EndPermission closes it once the handlers have returned and no
// deferral is open. What a handler sets on a key event stays in the argument object, so that is
// read back before the release.
constexpr const char* kNavigation = "ICoreWebView2NavigationCompletedEventArgs";
constexpr const char* kMessage = "ICoreWebView2WebMessageReceivedEventArgs";
constexpr const char* kMessage2 = "ICoreWebView2WebMessageReceivedEventArgs2";
constexpr const char* kCollection = "ICoreWebView2ObjectCollectionView";
constexpr const char* kPermission = "ICoreWebView2PermissionRequestedEventArgs";
constexpr const char* kProcessFailed = "ICoreWebView2ProcessFailedEventArgs";
constexpr const char* kKey = "ICoreWebView2AcceleratorKeyPressedEventArgs";

// The handler count is taken from the results, so an event nobody listens to is still recorded,
// with 0 and an empty list. The last parameter holds what the handlers changed and stays empty for
// events that offer nothing to set.
void RecordEvent(const char* event, Fields args, const std::vector<std::string>& results,
                 Fields set) {
    Record("event", {{"event", JsonText(event)},
                     {"args", JsonObject(args)},
                     {"handlers", JsonNumber(static_cast<std::int64_t>(results.size()))},
                     {"results", JsonArray(results)},
                     {"set", JsonObject(set)}});
}

// Gives null for an event without an entry instead of adding one. The pointer leads into the map
// itself, so it is good only while that entry exists.
const HandlerList* Handlers(const std::map<std::string, HandlerList, std::less<>>& lists,
                            std::string_view event) {
    const auto found = lists.find(event);
    return found == lists.end() ? nullptr : &found->second;
}

// Turns a null list into an empty result, which lets the raise functions go on to their record
// without a check of their own. Handler has to be named by the caller because no parameter
// mentions it.
template <typename Handler, typename Sender, typename Args>
std::vector<std::string> InvokeEach(const HandlerList* list, Sender* sender, Args* args) {
    return list ? InvokeAll<Handler>(*list, sender, args) : std::vector<std::string>{};
}

// Holds copies of the step and the id, so a handler that keeps a reference can still read them
// after the raise has returned.
class NavigationArgs final : public Object<wv::ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationArgs(NavigationStep step, std::uint64_t id)
        : Object(kNavigation, {&wv::kIidNavigationCompletedEventArgs}), step_(step), id_(id) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        Call call{*this, kNavigation, "get_IsSuccess"};
        return GiveBool(call, success, step_.success);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(wv::WebErrorStatus* status) override {
        Call call{*this, kNavigation, "get_WebErrorStatus"};
        return GiveNumber<wv::WebErrorStatus>(call, status,
                                              static_cast<wv::WebErrorStatus>(step_.status));
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        Call call{*this, kNavigation, "get_NavigationId"};
        return GiveNumber<UINT64>(call, id, id_);
    }

private:
    NavigationStep step_;
    std::uint64_t id_;
};

// Stands for a page object passed along with a message; it has nothing to offer but itself.
class AdditionalObject final : public Object<IUnknown> {
public:
    AdditionalObject() : Object("AdditionalObject", {}) {}
};

// A fixed list of placeholder objects, made in full by the constructor; a count of 0 gives an
// empty collection.
class Collection final : public Object<wv::ICoreWebView2ObjectCollectionView> {
public:
    explicit Collection(unsigned count) : Object(kCollection, {&wv::kIidObjectCollectionView}) {
        for (unsigned i = 0; i < count; ++i)
            items_.push_back(new AdditionalObject);
    }

    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        Call call{*this, kCollection, "get_Count"};
        return GiveNumber<UINT32>(call, count, static_cast<UINT32>(items_.size()));
    }

    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        Call call{*this, kCollection, "GetValueAtIndex"};
        call.Arg("index", JsonNumber(index));
        // Valid indexes end at the size minus one: with 2 items, index 2 gives E_INVALIDARG and a
        // null value. Stop is asked first, so its result takes precedence over the range error.
        if (index >= items_.size()) {
            if (auto stop = call.Stop(value)) return *stop;
            *value = nullptr;
            return call.Finish(E_INVALIDARG);
        }
        return GiveObject<IUnknown>(call, value, items_[index]);
    }

private:
    // Gives back the one reference per item that the constructor got from new. An item that
    // somebody else still references outlives the collection.
    void Released() override {
        for (IUnknown* item : items_)
            item->Release();
    }

    // Owns one reference to each item. Nothing is added or removed after construction, so the
    // count and the order stay the same.
    std::vector<IUnknown*> items_;
};

// Implements the second version of the interface and lists both ids, because get_AdditionalObjects
// exists only on the second one. The step is copied, so the object doesn't depend on the scenario
// step it came from.
class MessageArgs final : public Object<wv::ICoreWebView2WebMessageReceivedEventArgs2> {
public:
    MessageArgs(MessageStep step, std::wstring sender)
        : Object(kMessage,
                 {&wv::kIidWebMessageReceivedEventArgs, &wv::kIidWebMessageReceivedEventArgs2}),
          step_(std::move(step)),
          sender_(std::move(sender)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        Call call{*this, kMessage, "get_Source"};
        // A step can make reading the sender fail with a chosen HRESULT. A result from Stop still
        // comes before that scripted failure.
        if (step_.sender_fails) {
            if (auto stop = call.Stop(source)) return *stop;
            return call.Finish(*step_.sender_fails);
        }
        return GiveText(call, source, sender_);
    }

    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        Call call{*this, kMessage, "get_WebMessageAsJson"};
        return GiveText(call, json, Wide(step_.json));
    }

    // Only a string message has a string; anything else is E_INVALIDARG, as in the runtime.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        Call call{*this, kMessage, "TryGetWebMessageAsString"};
        // What counts is whether the step has a text, not whether it is empty: an empty string is
        // still a string message and is handed out as such.
        if (!step_.text) {
            if (auto stop = call.Stop(text)) return *stop;
            *text = nullptr;
            return call.Finish(E_INVALIDARG);
        }
        return GiveText(call, text, Wide(*step_.text));
    }

    // Makes a new collection on each call, so two calls give different objects. The reference from
    // new passes to the caller, who has to release it. With no objects in the step the result is
    // an empty collection, not null.
    HRESULT STDMETHODCALLTYPE
    get_AdditionalObjects(wv::ICoreWebView2ObjectCollectionView** objects) override {
        Call call{*this, kMessage2, "get_AdditionalObjects"};
        if (auto stop = call.Stop(objects)) return *stop;
        *objects = new Collection(step_.objects);
        call.Out("count", JsonNumber(step_.objects));
        return call.Finish(S_OK);
    }

private:
    MessageStep step_;
    std::wstring sender_;
};

// What the host decided; shared with the deferral, which may outlive the arguments.
struct PermissionDecision {
    // Keeps this default if no handler sets a state.
    wv::PermissionState state = wv::kPermissionStateDefault;
    // Tells a handler that explicitly chose the default state from one that chose nothing.
    bool put = false;
    // True until the handlers have returned. It keeps a deferral completed inside a handler from
    // ending the request before the event record is written.
    bool invoking = true;
    // Deferrals handed out and not yet completed; the request can't end while this is above 0.
    int deferrals_open = 0;
    // Only goes up, so it still shows at the end that a deferral was used, when the open count is
    // back at 0.
    int deferrals_taken = 0;
    bool ended = false;
    // Emptied when the request ends, so it runs at most once; it may be empty from the start.
    std::function<void()> done;
};

// Reached from the raise function and from the last deferral. The flag is set before anything
// else, so a further call, even one made from within the callback, returns at once and the
// permission record is written once.
void EndPermission(PermissionDecision& decision) {
    if (decision.ended) return;
    decision.ended = true;
    Record("permission",
           {{"state", JsonNumber(decision.state)},
            {"put", JsonBool(decision.put)},
            {"ended", JsonText(decision.deferrals_taken > 0 ? "deferral" : "invoke")}});
    // The callback is moved out of the decision before it runs, so whatever it captured is freed
    // after the call and not held for as long as a handler keeps the arguments or a deferral.
    if (decision.done) std::exchange(decision.done, nullptr)();
}

// Shares ownership of the decision, so Complete works after the argument object is gone.
class Deferral final : public Object<wv::ICoreWebView2Deferral> {
public:
    explicit Deferral(std::shared_ptr<PermissionDecision> decision)
        : Object("ICoreWebView2Deferral", {&wv::kIidDeferral}), decision_(std::move(decision)) {}

    HRESULT STDMETHODCALLTYPE Complete() override {
        Call call{*this, "ICoreWebView2Deferral", "Complete"};
        if (auto stop = call.Stop()) return *stop;
        // A second Complete must not reach the counter: with one deferral it would go from 0 to
        // -1, and with two it would use up the share of the other and end the request too early.
        if (completed_) {
            RecordFault("ICoreWebView2Deferral", "deferral completed twice");
            return call.Finish(HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
        }
        // The call is finished before Completed runs, because Completed may write the permission
        // record and run the done callback.
        const HRESULT result = call.Finish(S_OK);
        Completed();
        return result;
    }

private:
    // Ends the request if this was the last open deferral and the handlers have returned. Say a
    // handler takes two and completes one before returning: the count goes from 2 to 1, the raise
    // function sees 1 and leaves the request open, and the second Complete brings it to 0 and ends
    // it.
    void Completed() {
        completed_ = true;
        if (--decision_->deferrals_open == 0 && !decision_->invoking) EndPermission(*decision_);
    }

    // A deferral dropped without Complete is reported and then counted as completed. Otherwise the
    // request would stay open and its done callback would never run.
    void Released() override {
        if (completed_) return;
        RecordFault("ICoreWebView2Deferral", "deferral released without Complete");
        Completed();
    }

    std::shared_ptr<PermissionDecision> decision_;
    bool completed_ = false;
};

// Keeps the chosen state in the shared decision and not in itself, so the raise function and a
// later deferral see what put_State stored, even after this object is gone.
class PermissionArgs final : public Object<wv::ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(const PermissionStep& step, std::wstring uri,
                   std::shared_ptr<PermissionDecision> decision)
        : Object(kPermission, {&wv::kIidPermissionRequestedEventArgs}),
          step_(step),
          uri_(std::move(uri)),
          decision_(std::move(decision)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        Call call{*this, kPermission, "get_Uri"};
        return GiveText(call, uri, uri_);
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(wv::PermissionKind* kind) override {
        Call call{*this, kPermission, "get_PermissionKind"};
        return GiveNumber<wv::PermissionKind>(call, kind,
                                              static_cast<wv::PermissionKind>(step_.kind));
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override {
        Call call{*this, kPermission, "get_IsUserInitiated"};
        return GiveBool(call, user_initiated, step_.user_initiated);
    }
    HRESULT STDMETHODCALLTYPE get_State(wv::PermissionState* state) override {
        Call call{*this, kPermission, "get_State"};
        return GiveNumber<wv::PermissionState>(call, state, decision_->state);
    }
    HRESULT STDMETHODCALLTYPE put_State(wv::PermissionState state) override {
        Call call{*this, kPermission, "put_State"};
        call.Arg("value", JsonNumber(state));
        if (auto stop = call.Stop()) return *stop;
        // A handler that kept the arguments can call this after the end. The call is reported as a
        // fault but still stores the state and succeeds; the permission record already written
        // doesn't change.
        if (decision_->ended) RecordFault(kPermission, "put_State after the decision was taken");
        decision_->state = state;
        decision_->put = true;
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(wv::ICoreWebView2Deferral** deferral) override {
        Call call{*this, kPermission, "GetDeferral"};
        if (auto stop = call.Stop(deferral)) return *stop;
        // Counted only once Stop has let the call through, so a stopped call leaves no deferral to
        // wait for.
        ++decision_->deferrals_open;
        ++decision_->deferrals_taken;
        *deferral = new Deferral(decision_);
        return call.Finish(S_OK);
    }

private:
    PermissionStep step_;
    std::wstring uri_;
    std::shared_ptr<PermissionDecision> decision_;
};

class ProcessFailedArgs final : public Object<wv::ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(int kind)
        : Object(kProcessFailed, {&wv::kIidProcessFailedEventArgs}), kind_(kind) {}

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(wv::ProcessFailedKind* kind) override {
        Call call{*this, kProcessFailed, "get_ProcessFailedKind"};
        return GiveNumber<wv::ProcessFailedKind>(call, kind,
                                                 static_cast<wv::ProcessFailedKind>(kind_));
    }

private:
    int kind_;
};

// Works out the key status and the matching lParam once, in the constructor, and collects the
// handler's answer for RaiseAcceleratorKeyPressed.
class KeyArgs final : public Object<wv::ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit KeyArgs(const KeyStep& step)
        : Object(kKey, {&wv::kIidAcceleratorKeyPressedEventArgs}), step_(step) {
        const bool released =
            step.kind == wv::kKeyEventKindKeyUp || step.kind == wv::kKeyEventKindSystemKeyUp;
        // The two system kinds are taken to mean that the Alt key is down.
        const bool system = step.kind == wv::kKeyEventKindSystemKeyDown ||
                            step.kind == wv::kKeyEventKindSystemKeyUp;
        // A repeated key press is given as a count of 2, any other as 1.
        status_.RepeatCount = step.repeat ? 2 : 1;
        // Depends on the keyboard layout in use; a virtual key without a scan code gives 0.
        status_.ScanCode = MapVirtualKeyW(step.virtual_key, MAPVK_VK_TO_VSC);
        status_.IsExtendedKey = FALSE;
        status_.IsMenuKeyDown = system ? TRUE : FALSE;
        // A key being released was down before, and so was one that repeats; only a first press
        // reports FALSE.
        status_.WasKeyDown = step.repeat || released ? TRUE : FALSE;
        status_.IsKeyReleased = released ? TRUE : FALSE;
        // the lParam of the window message the key came as
        lparam_ = static_cast<INT>(status_.RepeatCount | ((status_.ScanCode & 0xff) << 16) |
                                   (status_.IsMenuKeyDown ? 1u << 29 : 0) |
                                   (status_.WasKeyDown ? 1u << 30 : 0) |
                                   (status_.IsKeyReleased ? 1u << 31 : 0));
    }

    // Separates a handler that put FALSE from one that put nothing; handled() is false in both
    // cases.
    bool handled_put() const { return handled_put_; }
    bool handled() const { return handled_; }

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(wv::KeyEventKind* kind) override {
        Call call{*this, kKey, "get_KeyEventKind"};
        return GiveNumber<wv::KeyEventKind>(call, kind, static_cast<wv::KeyEventKind>(step_.kind));
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        Call call{*this, kKey, "get_VirtualKey"};
        return GiveNumber<UINT>(call, key, step_.virtual_key);
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
        Call call{*this, kKey, "get_KeyEventLParam"};
        return GiveNumber<INT>(call, lparam, lparam_);
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(wv::PhysicalKeyStatus* status) override {
        Call call{*this, kKey, "get_PhysicalKeyStatus"};
        if (auto stop = call.Stop(status)) return *stop;
        *status = status_;
        call.Out("value", JsonObject({{"repeatCount", JsonNumber(status_.RepeatCount)},
                                      {"scanCode", JsonNumber(status_.ScanCode)},
                                      {"isExtendedKey", JsonBool(status_.IsExtendedKey)},
                                      {"isMenuKeyDown", JsonBool(status_.IsMenuKeyDown)},
                                      {"wasKeyDown", JsonBool(status_.WasKeyDown)},
                                      {"isKeyReleased", JsonBool(status_.IsKeyReleased)}}));
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        Call call{*this, kKey, "get_Handled"};
        return GiveBool(call, handled, handled_);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        Call call{*this, kKey, "put_Handled"};
        call.Arg("value", JsonBool(handled));
        if (auto stop = call.Stop()) return *stop;
        // BOOL is an integer, so any nonzero value counts as handled.
        handled_ = handled != FALSE;
        handled_put_ = true;
        return call.Finish(S_OK);
    }

private:
    KeyStep step_;
    wv::PhysicalKeyStatus status_{};
    // Built from status_, so both tell the same story. With scan code 0x1e, a first plain press
    // gives 0x001e0001; its release adds bits 30 and 31 and gives 0xc01e0001, which is negative as
    // an INT.
    INT lparam_ = 0;
    bool handled_ = false;
    bool handled_put_ = false;
};

}  // namespace

void RaiseNavigationCompleted(Browser& browser, const NavigationStep& step) {
    auto* args = new NavigationArgs(step, browser.navigation_id);
    const auto results = InvokeEach<wv::ICoreWebView2NavigationCompletedEventHandler>(
        Handlers(browser.webview_handlers, "NavigationCompleted"), browser.webview, args);
    // Gives up the reference from new. The object may be gone after this, so the record is built
    // from the step and the browser.
    args->Release();
    RecordEvent("NavigationCompleted",
                {{"isSuccess", JsonBool(step.success)},
                 {"webErrorStatus", JsonNumber(step.status)},
                 {"navigationId", JsonNumber(static_cast<std::int64_t>(browser.navigation_id))}},
                results, {});
}

void RaiseWebMessageReceived(Browser& browser, const MessageStep& step) {
    // A message can come with a change of document. The new address replaces the browser's source
    // and clears an earlier failure to read it.
    if (step.document) {
        browser.source = Wide(*step.document);
        browser.source_fails.reset();
    }
    // Comes after the reset above, so a step that gives both a document and a failure stores the
    // new address and still fails. A step with neither leaves an earlier failure in force.
    if (step.document_fails) browser.source_fails = step.document_fails;
    // Must follow the update of the source: a step that names a document but no sender is sent
    // from the new document. A failing source doesn't matter here, as the stored address is used.
    const std::wstring sender = step.sender ? Wide(*step.sender) : browser.source;
    auto* args = new MessageArgs(step, sender);
    const auto results = InvokeEach<wv::ICoreWebView2WebMessageReceivedEventHandler>(
        Handlers(browser.webview_handlers, "WebMessageReceived"), browser.webview, args);
    args->Release();
    // In each pair of value and failure exactly one is null. The document pair is read from the
    // browser after the handlers have run, while the sender was fixed before.
    RecordEvent(
        "WebMessageReceived",
        {{"source", step.sender_fails ? "null" : JsonText(sender)},
         {"sourceFails", step.sender_fails ? JsonHresult(*step.sender_fails) : "null"},
         {"document", browser.source_fails ? "null" : JsonText(browser.source)},
         {"documentFails", browser.source_fails ? JsonHresult(*browser.source_fails) : "null"},
         {"json", JsonText(std::string_view(step.json))},
         {"text", step.text ? JsonText(std::string_view(*step.text)) : "null"},
         {"objects", JsonNumber(step.objects)}},
        results, {});
}

void RaisePermissionRequested(Browser& browser, const PermissionStep& step,
                              std::function<void()> done) {
    auto decision = std::make_shared<PermissionDecision>();
    decision->done = std::move(done);
    // A step without an address asks on behalf of the browser's current document.
    const std::wstring uri = step.uri ? Wide(*step.uri) : browser.source;
    auto* args = new PermissionArgs(step, uri, decision);
    const auto results = InvokeEach<wv::ICoreWebView2PermissionRequestedEventHandler>(
        Handlers(browser.webview_handlers, "PermissionRequested"), browser.webview, args);
    // From here on the last deferral ends the request itself. If this stayed true, a Complete
    // after the raise would bring the count to 0 and end nothing.
    decision->invoking = false;
    args->Release();
    Fields set;
    // Shows only what was decided by the time the handlers returned. A state put later, under a
    // deferral, appears in the permission record alone.
    if (decision->put) set.push_back({"state", JsonNumber(decision->state)});
    if (decision->deferrals_taken > 0) set.push_back({"deferral", "true"});
    RecordEvent("PermissionRequested",
                {{"uri", JsonText(uri)},
                 {"kind", JsonNumber(step.kind)},
                 {"userInitiated", JsonBool(step.user_initiated)}},
                results, set);
    // Covers a request without deferrals and one whose deferrals were all completed inside the
    // handlers. It comes after RecordEvent, so the event record precedes the permission record.
    if (decision->deferrals_open == 0) EndPermission(*decision);
}

// This event belongs to the controller, so both the handler list and the sender are the
// controller's, unlike the other raises here.
void RaiseAcceleratorKeyPressed(Browser& browser, const KeyStep& step) {
    auto* args = new KeyArgs(step);
    const auto results = InvokeEach<wv::ICoreWebView2AcceleratorKeyPressedEventHandler>(
        Handlers(browser.controller_handlers, "AcceleratorKeyPressed"), browser.controller, args);
    Fields set;
    // Has to come before the release, which may destroy the object that holds the answer.
    if (args->handled_put()) set.push_back({"handled", JsonBool(args->handled())});
    args->Release();
    RecordEvent("AcceleratorKeyPressed",
                {{"kind", JsonNumber(step.kind)},
                 {"virtualKey", JsonNumber(step.virtual_key)},
                 {"repeat", JsonBool(step.repeat)}},
                results, set);
}

// Only reports the failure to the handlers and records it; the browser's own state is not changed
// here.
void RaiseProcessFailed(Browser& browser, const ProcessFailedStep& step) {
    auto* args = new ProcessFailedArgs(step.kind);
    const auto results = InvokeEach<wv::ICoreWebView2ProcessFailedEventHandler>(
        Handlers(browser.webview_handlers, "ProcessFailed"), browser.webview, args);
    args->Release();
    RecordEvent("ProcessFailed", {{"kind", JsonNumber(step.kind)}}, results, {});
}

}  // namespace zelnory::fake_webview2
