#include "tests/fake-webview2/objects.h"

#include <objbase.h>

#include <algorithm>

#include <map>
#include <set>

#include "tests/fake-webview2/names.h"
#include "tests/fake-webview2/runtime.h"

namespace zelnory::fake_webview2 {
namespace {

SRWLOCK live_lock = SRWLOCK_INIT;

// The objects alive, so that each one's count can be read at unload. Never destroyed: it is
// read while the library is being unloaded.
std::set<const Counted*>& Live() {
    static auto* live = new std::set<const Counted*>;
    return *live;
}

void MarkLive(const Counted* object, bool alive) {
    AcquireSRWLockExclusive(&live_lock);
    if (alive) {
        Live().insert(object);
    } else {
        Live().erase(object);
    }
    ReleaseSRWLockExclusive(&live_lock);
}

std::int64_t next_token = 1;

}  // namespace

Counted::Counted(const char* type, std::vector<const GUID*> offered)
    : type_(type), offered_(std::move(offered)) {
    MarkLive(this, true);
}

ULONG Counted::AddReference() {
    if (dead_.load()) {
        RecordFault(type_, "AddRef after the final Release");
        return 0;
    }
    return static_cast<ULONG>(++count_);
}

ULONG Counted::DropReference() {
    if (dead_.load()) {
        RecordFault(type_, "Release below zero");
        return 0;
    }
    const LONG now = --count_;
    if (now == 0) {
        dead_.store(true);
        MarkLive(this, false);
        Released();
    }
    return static_cast<ULONG>(now);
}

HRESULT Counted::Query(REFIID iid, void** out, IUnknown* self) {
    const std::string name = InterfaceName(iid);
    Call call{*this, type_, "QueryInterface"};
    call.Arg("iid", JsonText(name));
    if (auto stop = call.Stop(out)) return *stop;
    bool offered = IsEqualIID(iid, IID_IUnknown);
    for (const GUID* id : offered_)
        offered = offered || IsEqualIID(iid, *id);
    if (!offered || ActiveConfig().absent.contains(name)) return call.Finish(E_NOINTERFACE);
    *out = self;
    AddReference();
    return call.Finish(S_OK);
}

Call::Call(const Counted& object, const char* owner, const char* method)
    : object_(object), owner_(owner), method_(method), thread_(ThreadTag()) {}

Call& Call::Arg(std::string name, std::string json) {
    args_.push_back({std::move(name), std::move(json)});
    return *this;
}

Call& Call::Out(std::string name, std::string json) {
    out_.push_back({std::move(name), std::move(json)});
    return *this;
}

std::optional<HRESULT> Call::Early() {
    if (object_.Dead()) {
        RecordFault(object_.Type(),
                    std::string("call after the final Release: ") + owner_ + "." + method_);
        return RPC_E_DISCONNECTED;
    }
    const auto& fails = ActiveConfig().fails;
    if (auto found = fails.find(std::string(owner_) + "." + method_); found != fails.end())
        return found->second;
    return std::nullopt;
}

HRESULT Call::Finish(HRESULT result) {
    Fields fields{{"thread", JsonText(thread_)},
                  {"interface", JsonText(owner_)},
                  {"method", JsonText(method_)},
                  {"args", JsonObject(args_)}};
    if (!out_.empty()) fields.push_back({"out", JsonObject(out_)});
    fields.push_back({"result", JsonHresult(result)});
    Record("call", fields);
    return result;
}

LPWSTR TaskText(std::wstring_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

HRESULT GiveText(Call& call, LPWSTR* out, std::wstring_view text) {
    if (auto stop = call.Stop(out)) return *stop;
    *out = TaskText(text);
    if (!*out) return call.Finish(E_OUTOFMEMORY);
    call.Out("value", JsonText(text));
    return call.Finish(S_OK);
}

HRESULT GiveBool(Call& call, BOOL* out, bool value) {
    if (auto stop = call.Stop(out)) return *stop;
    *out = value ? TRUE : FALSE;
    call.Out("value", JsonBool(value));
    return call.Finish(S_OK);
}

HRESULT GiveDouble(Call& call, double* out, double value) {
    if (auto stop = call.Stop(out)) return *stop;
    *out = value;
    call.Out("value", JsonDouble(value));
    return call.Finish(S_OK);
}

HRESULT HandlerList::AddUnknown(Call& call, IUnknown* handler, wv::EventRegistrationToken* token) {
    call.Arg("handler", JsonPresence(handler));
    if (auto stop = call.Stop(token)) return *stop;
    if (!handler) return call.Finish(E_INVALIDARG);
    handler->AddRef();
    token->value = next_token++;
    entries_.push_back({token->value, handler});
    call.Out("token", JsonNumber(token->value));
    return call.Finish(S_OK);
}

HRESULT HandlerList::Remove(Call& call, wv::EventRegistrationToken token) {
    call.Arg("token", JsonNumber(token.value));
    if (auto stop = call.Stop()) return *stop;
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->first == token.value) {
            IUnknown* handler = entry->second;
            entries_.erase(entry);
            handler->Release();
            break;
        }
    }
    return call.Finish(S_OK);
}

std::vector<IUnknown*> HandlerList::Snapshot() const {
    std::vector<IUnknown*> handlers;
    for (const auto& [token, handler] : entries_)
        handlers.push_back(Share(handler));
    return handlers;
}

void HandlerList::Clear() {
    auto entries = std::move(entries_);
    entries_.clear();
    for (const auto& [token, handler] : entries)
        handler->Release();
}

LiveRecord LiveObjects() {
    const bool locked = TryAcquireSRWLockExclusive(&live_lock);
    std::map<std::string, std::vector<LONG>> by_type;
    for (const Counted* object : Live())
        by_type[object->Type()].push_back(object->References());
    if (locked) ReleaseSRWLockExclusive(&live_lock);
    Fields objects;
    Fields references;
    for (auto& [type, counts] : by_type) {
        std::sort(counts.begin(), counts.end());
        std::vector<std::string> numbers;
        for (const LONG count : counts)
            numbers.push_back(JsonNumber(count));
        objects.push_back({type, JsonNumber(static_cast<std::int64_t>(counts.size()))});
        references.push_back({type, JsonArray(numbers)});
    }
    return {JsonObject(objects), JsonObject(references)};
}

void RecordFault(const char* type, std::string problem) {
    Record("fault", {{"thread", JsonText(ThreadTag())},
                     {"type", JsonText(type)},
                     {"problem", JsonText(problem)}});
}

}  // namespace zelnory::fake_webview2
