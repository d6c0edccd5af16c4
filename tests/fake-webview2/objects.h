// What every object of the stand-in shares: an honest reference count, QueryInterface over
// the interfaces it offers, and one log record for each call the host makes into it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/windows/webview2_abi.h"
#include "tests/fake-webview2/recorder.h"

namespace zelnory::fake_webview2 {

namespace wv = zelnory::webview2;

// Memory is never freed: a call through a pointer released for good lands on a dead object
// and is reported as a fault, where freeing it would corrupt the heap quietly.
class Counted {
public:
    Counted(const char* type, std::vector<const GUID*> offered);
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    const char* Type() const { return type_; }
    bool Dead() const { return dead_.load(); }
    LONG References() const { return count_.load(); }
    ULONG AddReference();
    ULONG DropReference();

protected:
    virtual ~Counted() = default;
    // Drops what the object holds, once, when its count reaches zero.
    virtual void Released() {}
    HRESULT Query(REFIID iid, void** out, IUnknown* self);

private:
    const char* type_;
    std::vector<const GUID*> offered_;
    std::atomic<LONG> count_{1};
    std::atomic<bool> dead_{false};
};

// One object implementing Interface and the interfaces it derives from; `offered` lists
// their identifiers. It starts with one reference, the creator's.
template <typename Interface>
class Object : public Interface, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return Query(iid, out, this);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return DropReference(); }

protected:
    Object(const char* type, std::vector<const GUID*> offered)
        : Counted(type, std::move(offered)) {}
};

// Gives a reference the caller then owns.
template <typename Interface>
Interface* Share(Interface* object) {
    if (object) object->AddRef();
    return object;
}

// One call of the host into an object: its arguments, what it got back and its result,
// recorded by Finish.
class Call {
public:
    Call(const Counted& object, const char* owner, const char* method);

    Call& Arg(std::string name, std::string json);
    Call& Out(std::string name, std::string json);

    // The result decided before the method does anything: E_POINTER for a null out pointer,
    // a dead object, or a failure the scenario asks of this method. Out values are cleared.
    template <typename... Outs>
    std::optional<HRESULT> Stop(Outs*... outs) {
        if (((outs == nullptr) || ...)) return Finish(E_POINTER);
        const std::optional<HRESULT> early = Early();
        if (!early) return std::nullopt;
        ((*outs = Outs{}), ...);
        return Finish(*early);
    }

    HRESULT Finish(HRESULT result);

private:
    std::optional<HRESULT> Early();

    const Counted& object_;
    const char* owner_;
    const char* method_;
    std::string thread_;
    Fields args_;
    Fields out_;
};

LPWSTR TaskText(std::wstring_view text);  // a copy the receiver frees with CoTaskMemFree

// Getters: check, hand out, record, finish.
HRESULT GiveText(Call& call, LPWSTR* out, std::wstring_view text);
HRESULT GiveBool(Call& call, BOOL* out, bool value);
HRESULT GiveDouble(Call& call, double* out, double value);
template <typename Number>
HRESULT GiveNumber(Call& call, Number* out, Number value) {
    if (auto stop = call.Stop(out)) return *stop;
    *out = value;
    call.Out("value", JsonNumber(static_cast<std::int64_t>(value)));
    return call.Finish(S_OK);
}
template <typename Interface>
HRESULT GiveObject(Call& call, Interface** out, std::type_identity_t<Interface>* object) {
    if (auto stop = call.Stop(out)) return *stop;
    *out = Share(object);
    call.Out("value", JsonPresence(object));
    return call.Finish(S_OK);
}

// The handlers of one event, in the order they were added; each holds a reference.
class HandlerList {
public:
    template <typename Handler>
    HRESULT Add(Call& call, Handler* handler, wv::EventRegistrationToken* token) {
        return AddUnknown(call, reinterpret_cast<IUnknown*>(handler), token);
    }
    HRESULT Remove(Call& call, wv::EventRegistrationToken token);
    std::vector<IUnknown*> Snapshot() const;  // each with a reference of the caller's
    bool Empty() const { return entries_.empty(); }
    void Clear();

private:
    HRESULT AddUnknown(Call& call, IUnknown* handler, wv::EventRegistrationToken* token);
    std::vector<std::pair<std::int64_t, IUnknown*>> entries_;
};

// Calls Invoke(sender, args) on each handler; the results in order.
template <typename Handler, typename Sender, typename Args>
std::vector<std::string> InvokeAll(const HandlerList& list, Sender* sender, Args* args) {
    std::vector<std::string> results;
    for (IUnknown* handler : list.Snapshot()) {
        results.push_back(JsonHresult(reinterpret_cast<Handler*>(handler)->Invoke(sender, args)));
        handler->Release();
    }
    return results;
}

// Objects alive, for the record written when the library is unloaded: by type, how many
// (`objects`) and each one's reference count, lowest first (`references`), as JSON objects.
struct LiveRecord {
    std::string objects;
    std::string references;
};
LiveRecord LiveObjects();

void RecordFault(const char* type, std::string problem);

}  // namespace zelnory::fake_webview2
