// One web resource request from the moment it is raised until it ends: answered by the host
// (its response read as the runtime would read it) or left to go to the network.
#include <shlwapi.h>

#include <memory>
#include <set>

#include "tests/fake-webview2/browser.h"
#include "tests/fake-webview2/runtime.h"
#include "tests/support/sha256.h"

namespace zelnory::fake_webview2 {
namespace {

constexpr const char* kIterator = "ICoreWebView2HttpHeadersCollectionIterator";
constexpr const char* kRequestHeaders = "ICoreWebView2HttpRequestHeaders";
constexpr const char* kResponseHeaders = "ICoreWebView2HttpResponseHeaders";
constexpr const char* kRequest = "ICoreWebView2WebResourceRequest";
constexpr const char* kResponse = "ICoreWebView2WebResourceResponse";
constexpr const char* kDeferral = "ICoreWebView2Deferral";
constexpr const char* kArgs = "ICoreWebView2WebResourceRequestedEventArgs";

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Header names compare without regard to case, so "content-type" equals "Content-Type". The
// lengths are passed because the views need not be terminated, and a failed comparison returns 0,
// which counts as different.
bool SameName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Copies the matches in their original order. GetHeader relies on that when it takes the front one
// as the first header of that name.
HeaderList Matching(const HeaderList& headers, std::wstring_view name) {
    HeaderList found;
    for (const auto& header : headers) {
        if (SameName(header.first, name)) found.push_back(header);
    }
    return found;
}

// Replaces the held reference with another.
template <typename Interface>
void Hold(Interface*& slot, Interface* object) {
    // AddRef comes before Release so that putting the same object into its own slot cannot drop
    // the last reference in between. A null object just empties the slot.
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
}

// Walks its own copy of the headers, so changes made to the request or response after the iterator
// was created do not show up in it. It starts on the first header, which can be read without
// calling MoveNext.
class Iterator final : public Object<wv::ICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit Iterator(HeaderList headers)
        : Object(kIterator, {&wv::kIidHttpHeadersCollectionIterator}),
          headers_(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        Call call{*this, kIterator, "GetCurrentHeader"};
        if (auto stop = call.Stop(name, value)) return *stop;
        if (at_ >= headers_.size()) return call.Finish(HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
        *name = TaskText(headers_[at_].first);
        *value = TaskText(headers_[at_].second);
        call.Out("name", JsonText(headers_[at_].first))
            .Out("value", JsonText(headers_[at_].second));
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
        Call call{*this, kIterator, "get_HasCurrentHeader"};
        return GiveBool(call, has_current, at_ < headers_.size());
    }

    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        Call call{*this, kIterator, "MoveNext"};
        if (auto stop = call.Stop(has_next)) return *stop;
        // The position stops at the list's size. With two headers the first MoveNext goes from 0
        // to 1 and gives TRUE, the second goes to 2 and gives FALSE, and further calls stay at 2.
        if (at_ < headers_.size()) ++at_;
        *has_next = at_ < headers_.size();
        call.Out("value", JsonBool(*has_next));
        return call.Finish(S_OK);
    }

private:
    HeaderList headers_;
    std::size_t at_ = 0;
};

// What the request objects share; `ended` once it has left for the network or been answered.
struct RequestState {
    std::wstring uri;
    std::wstring method;
    HeaderList headers;
    // A counted reference kept in a raw pointer. The struct has no destructor to release it, so
    // Request::Released does, or RaiseWebResourceRequested when no Request was made.
    IStream* content = nullptr;
    int context = 0;
    // Set by End and read by ChangedAfterEnd.
    bool ended = false;
};

// Only reports: the setters call it and then carry out the change all the same. Header changes are
// reported under the request's name too.
void ChangedAfterEnd(const RequestState& state, const char* what) {
    if (state.ended) RecordFault(kRequest, std::string("request changed after it ended: ") + what);
}

// Shares the state with Request instead of copying it, so a header set here shows in the log line
// that End writes. The shared pointer also keeps the list alive if the host holds on to the
// headers longer than the request.
class RequestHeaders final : public Object<wv::ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(std::shared_ptr<RequestState> state)
        : Object(kRequestHeaders, {&wv::kIidHttpRequestHeaders}), state_(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        Call call{*this, kRequestHeaders, "GetHeader"};
        call.Arg("name", JsonText(name));
        if (auto stop = call.Stop(value)) return *stop;
        if (!name) return call.Finish(E_INVALIDARG);
        const HeaderList found = Matching(state_->headers, name);
        // A missing name is an error here, whereas GetHeaders hands out an iterator with nothing
        // in it.
        if (found.empty()) return call.Finish(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
        *value = TaskText(found.front().second);
        call.Out("value", JsonText(found.front().second));
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        Call call{*this, kRequestHeaders, "GetHeaders"};
        call.Arg("name", JsonText(name));
        if (auto stop = call.Stop(iterator)) return *stop;
        if (!name) return call.Finish(E_INVALIDARG);
        *iterator = new Iterator(Matching(state_->headers, name));
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        Call call{*this, kRequestHeaders, "Contains"};
        call.Arg("name", JsonText(name));
        if (!name) return call.Finish(E_INVALIDARG);
        return GiveBool(call, contains, !Matching(state_->headers, name).empty());
    }

    // Leaves one header of that name in the place of the first. Setting X to 9 in the list X: 1,
    // Y: 2, x: 3 leaves X: 9, Y: 2, and the name keeps the spelling it had.
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        Call call{*this, kRequestHeaders, "SetHeader"};
        call.Arg("name", JsonText(name)).Arg("value", JsonText(value));
        if (auto stop = call.Stop()) return *stop;
        if (!name || !value) return call.Finish(E_INVALIDARG);
        // Reported only after the null check, so a rejected call is not counted as a change.
        ChangedAfterEnd(*state_, "SetHeader");
        // the first of that name takes the value and the others go, as a browser sets a header
        bool set = false;
        std::erase_if(state_->headers, [&](auto& header) {
            if (!SameName(header.first, name)) return false;
            if (set) return true;
            header.second = value;
            set = true;
            return false;
        });
        // No header had that name, so the new one goes at the end with the caller's spelling.
        if (!set) state_->headers.push_back({name, value});
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        Call call{*this, kRequestHeaders, "RemoveHeader"};
        call.Arg("name", JsonText(name));
        if (auto stop = call.Stop()) return *stop;
        if (!name) return call.Finish(E_INVALIDARG);
        ChangedAfterEnd(*state_, "RemoveHeader");
        // Removes each header of that name; finding none still succeeds.
        std::erase_if(state_->headers,
                      [&](const auto& header) { return SameName(header.first, name); });
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    GetIterator(wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        Call call{*this, kRequestHeaders, "GetIterator"};
        if (auto stop = call.Stop(iterator)) return *stop;
        *iterator = new Iterator(state_->headers);
        return call.Finish(S_OK);
    }

private:
    std::shared_ptr<RequestState> state_;
};

// The request as the host sees it. Its setters write to the shared RequestState, so the uri,
// method and headers that End logs are those the host left behind, not necessarily those the step
// began with.
class Request final : public Object<wv::ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::shared_ptr<RequestState> state)
        : Object(kRequest, {&wv::kIidWebResourceRequest}),
          state_(state),
          headers_(new RequestHeaders(state)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        Call call{*this, kRequest, "get_Uri"};
        return GiveText(call, uri, state_->uri);
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        Call call{*this, kRequest, "put_Uri"};
        call.Arg("value", JsonText(uri));
        if (auto stop = call.Stop()) return *stop;
        if (!uri) return call.Finish(E_INVALIDARG);
        ChangedAfterEnd(*state_, "put_Uri");
        state_->uri = uri;
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        Call call{*this, kRequest, "get_Method"};
        return GiveText(call, method, state_->method);
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
        Call call{*this, kRequest, "put_Method"};
        call.Arg("value", JsonText(method));
        if (auto stop = call.Stop()) return *stop;
        if (!method) return call.Finish(E_INVALIDARG);
        ChangedAfterEnd(*state_, "put_Method");
        state_->method = method;
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        Call call{*this, kRequest, "get_Content"};
        return GiveObject<IStream>(call, content, state_->content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        Call call{*this, kRequest, "put_Content"};
        call.Arg("value", JsonPresence(content));
        if (auto stop = call.Stop()) return *stop;
        ChangedAfterEnd(*state_, "put_Content");
        // Null is accepted and drops the current body, unlike the text setters, which refuse null.
        Hold(state_->content, content);
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE get_Headers(wv::ICoreWebView2HttpRequestHeaders** headers) override {
        Call call{*this, kRequest, "get_Headers"};
        return GiveObject<wv::ICoreWebView2HttpRequestHeaders>(call, headers, headers_);
    }

private:
    void Released() override {
        // Gives back the headers object made in the constructor. The state may outlive this object
        // through other shared pointers, so the stream is released and its slot cleared here
        // instead of waiting for the state to go.
        headers_->Release();
        Hold<IStream>(state_->content, nullptr);
    }

    std::shared_ptr<RequestState> state_;
    RequestHeaders* headers_;
};

// What a response and its headers share; `sealed` once the runtime has read it.
struct ResponseState {
    int status = 200;
    std::wstring reason;
    HeaderList headers;
    // A counted reference in a raw pointer, released by Response::Released.
    IStream* content = nullptr;
    // Set in End before the body is read, so that a change made from within the stream's Read is
    // reported as well.
    bool sealed = false;
};

// Like ChangedAfterEnd it only reports. A late change still lands in the state, but the answer
// line is built from what End read.
void ChangedAfterSeal(const ResponseState& state, const char* what) {
    if (state.sealed)
        RecordFault(kResponse, std::string("response changed after the request ended: ") + what);
}

class ResponseHeaders final : public Object<wv::ICoreWebView2HttpResponseHeaders> {
public:
    explicit ResponseHeaders(std::shared_ptr<ResponseState> state)
        : Object(kResponseHeaders, {&wv::kIidHttpResponseHeaders}), state_(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        Call call{*this, kResponseHeaders, "AppendHeader"};
        call.Arg("name", JsonText(name)).Arg("value", JsonText(value));
        if (auto stop = call.Stop()) return *stop;
        if (!name || !value) return call.Finish(E_INVALIDARG);
        ChangedAfterSeal(*state_, "AppendHeader");
        // Appends without looking for the name, so repeated headers such as Set-Cookie stay
        // separate entries and keep their order.
        state_->headers.push_back({name, value});
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        Call call{*this, kResponseHeaders, "Contains"};
        call.Arg("name", JsonText(name));
        if (!name) return call.Finish(E_INVALIDARG);
        return GiveBool(call, contains, !Matching(state_->headers, name).empty());
    }

    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        Call call{*this, kResponseHeaders, "GetHeader"};
        call.Arg("name", JsonText(name));
        if (auto stop = call.Stop(value)) return *stop;
        if (!name) return call.Finish(E_INVALIDARG);
        const HeaderList found = Matching(state_->headers, name);
        if (found.empty()) return call.Finish(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
        *value = TaskText(found.front().second);
        call.Out("value", JsonText(found.front().second));
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        Call call{*this, kResponseHeaders, "GetHeaders"};
        call.Arg("name", JsonText(name));
        if (auto stop = call.Stop(iterator)) return *stop;
        if (!name) return call.Finish(E_INVALIDARG);
        *iterator = new Iterator(Matching(state_->headers, name));
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE
    GetIterator(wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        Call call{*this, kResponseHeaders, "GetIterator"};
        if (auto stop = call.Stop(iterator)) return *stop;
        *iterator = new Iterator(state_->headers);
        return call.Finish(S_OK);
    }

private:
    std::shared_ptr<ResponseState> state_;
};

// The responses this runtime made: put_Response takes no other.
std::set<const void*>& OurResponses() {
    // Allocated once and never destroyed, so it can still be used while static objects are torn
    // down at process exit.
    static auto* responses = new std::set<const void*>;
    return *responses;
}

// A response built by NewResponse. Its status, reason, headers and body sit in a shared
// ResponseState, which the headers object writes to as well and which End reads through state().
class Response final : public Object<wv::ICoreWebView2WebResourceResponse> {
public:
    explicit Response(std::shared_ptr<ResponseState> state)
        : Object(kResponse, {&wv::kIidWebResourceResponse}),
          state_(state),
          headers_(new ResponseHeaders(state)) {
        // Registered by its interface address, because OurResponse looks up the interface pointer
        // the host passes in, and a cast can change an address.
        OurResponses().insert(static_cast<wv::ICoreWebView2WebResourceResponse*>(this));
    }

    ResponseState& state() { return *state_; }

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        Call call{*this, kResponse, "get_Content"};
        return GiveObject<IStream>(call, content, state_->content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        Call call{*this, kResponse, "put_Content"};
        call.Arg("value", JsonPresence(content));
        if (auto stop = call.Stop()) return *stop;
        ChangedAfterSeal(*state_, "put_Content");
        Hold(state_->content, content);
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE get_Headers(wv::ICoreWebView2HttpResponseHeaders** headers) override {
        Call call{*this, kResponse, "get_Headers"};
        return GiveObject<wv::ICoreWebView2HttpResponseHeaders>(call, headers, headers_);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        Call call{*this, kResponse, "get_StatusCode"};
        return GiveNumber<int>(call, status, state_->status);
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        Call call{*this, kResponse, "put_StatusCode"};
        call.Arg("value", JsonNumber(status));
        if (auto stop = call.Stop()) return *stop;
        ChangedAfterSeal(*state_, "put_StatusCode");
        state_->status = status;
        return call.Finish(S_OK);
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
        Call call{*this, kResponse, "get_ReasonPhrase"};
        return GiveText(call, reason, state_->reason);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        Call call{*this, kResponse, "put_ReasonPhrase"};
        call.Arg("value", JsonText(reason));
        if (auto stop = call.Stop()) return *stop;
        if (!reason) return call.Finish(E_INVALIDARG);
        ChangedAfterSeal(*state_, "put_ReasonPhrase");
        state_->reason = reason;
        return call.Finish(S_OK);
    }

private:
    void Released() override {
        headers_->Release();
        Hold<IStream>(state_->content, nullptr);
    }

    std::shared_ptr<ResponseState> state_;
    ResponseHeaders* headers_;
};

// The lookup has to come before the cast: static_cast checks nothing, and the host could pass its
// own implementation of the interface. Null is not in the set, so it comes back as null.
Response* OurResponse(wv::ICoreWebView2WebResourceResponse* response) {
    if (!OurResponses().contains(response)) return nullptr;
    return static_cast<Response*>(response);
}

// Completing it runs `completed` once; a deferral released without Complete counts as
// completed too, after a fault, so that the run goes on.
class Deferral final : public Object<wv::ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> completed)
        : Object(kDeferral, {&wv::kIidDeferral}), completed_(std::move(completed)) {}

    HRESULT STDMETHODCALLTYPE Complete() override {
        Call call{*this, kDeferral, "Complete"};
        if (auto stop = call.Stop()) return *stop;
        // An empty function marks a deferral that has already completed. Stopping here keeps a
        // second Complete from lowering the exchange's open count twice.
        if (!completed_) {
            RecordFault(kDeferral, "deferral completed twice");
            return call.Finish(HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
        }
        // The call is finished before the continuation runs, since that may end the request and
        // run the caller's done function.
        const HRESULT result = call.Finish(S_OK);
        // The member is emptied before the function runs, so a nested Complete or a final Release
        // during it finds nothing left to run. The temporary keeps the captured exchange alive
        // until the function returns.
        std::exchange(completed_, nullptr)();
        return result;
    }

private:
    void Released() override {
        if (!completed_) return;
        RecordFault(kDeferral, "deferral released without Complete");
        std::exchange(completed_, nullptr)();
    }

    std::function<void()> completed_;
};

// One raised request until it ends.
struct Exchange {
    // Shared with the Request and its headers, so what the host changes there is what End logs.
    std::shared_ptr<RequestState> request;
    // Carries its own reference, taken in put_Response and given back when another response
    // replaces it or when End has read it.
    Response* response = nullptr;  // held
    bool intercepted = false;
    std::string passed_by;  // why the host never saw it: "unfiltered" or "unhandled"
    // True while the handlers run. A deferral completed in that time does not end the request;
    // RaiseWebResourceRequested does so after they return.
    bool invoking = false;
    // Never goes down, so End can still tell a deferred answer from an immediate one after
    // deferrals_open has returned to zero.
    int deferrals_taken = 0;
    int deferrals_open = 0;
    bool ended = false;
    std::function<void()> done;
};

// Does not seek first, so a stream whose position the host left at its end gives an empty body. A
// read error goes into failure, which is otherwise left as the caller set it.
std::string ReadFromCurrentPosition(IStream* stream, HRESULT& failure) {
    std::string bytes;
    char buffer[16384];
    while (true) {
        ULONG got = 0;
        const HRESULT result = stream->Read(buffer, sizeof buffer, &got);
        // Appended before the result is checked, so bytes delivered along with a failure are kept
        // and counted in bodyLength.
        bytes.append(buffer, got);
        if (FAILED(result)) {
            failure = result;
            return bytes;
        }
        // A short read alone does not end the loop, as a stream may return S_OK with fewer bytes
        // than asked for. A body of 20000 bytes comes as 16384 and then 3616, followed by an empty
        // read if the stream has not yet returned S_FALSE.
        if (got == 0 || result == S_FALSE) return bytes;
    }
}

// Closes the request and writes one line for it: "answer" if the host set a response, "network" if
// not. The flags are set before the body is read, so later changes are reported and a nested call
// returns at once.
void End(Exchange& exchange) {
    if (exchange.ended) return;
    exchange.ended = true;
    RequestState& request = *exchange.request;
    request.ended = true;
    // Says when the decision fell: "deferral" if the host took at least one, even if it was
    // completed inside the handler, otherwise "invoke".
    const std::string how = exchange.deferrals_taken > 0 ? "deferral" : "invoke";
    if (exchange.response) {
        ResponseState& response = exchange.response->state();
        response.sealed = true;
        HRESULT failure = S_OK;
        const std::string body =
            response.content ? ReadFromCurrentPosition(response.content, failure) : "";
        Fields fields{{"uri", JsonText(request.uri)},
                      {"method", JsonText(request.method)},
                      {"status", JsonNumber(response.status)},
                      {"reason", JsonText(response.reason)},
                      {"headers", JsonPairs(response.headers)},
                      {"bodyLength", JsonNumber(static_cast<std::int64_t>(body.size()))},
                      {"bodySha256", JsonText(zelnory::testing::Sha256Hex(body))},
                      {"body", IsCleanUtf8(body) ? JsonText(std::string_view(body)) : "null"},
                      {"requestHeaders", JsonPairs(request.headers)},
                      {"ended", JsonText(how)}};
        // Present only when reading failed; the body fields then describe the part that was read
        // before the error.
        if (FAILED(failure)) fields.push_back({"readFailed", JsonHresult(failure)});
        Record("answer", fields);
        // The slot is cleared before the release, so get_Response has no released object to hand
        // out afterwards.
        std::exchange(exchange.response, nullptr)->Release();
    } else {
        Record("network", {{"uri", JsonText(request.uri)},
                           {"method", JsonText(request.method)},
                           {"headers", JsonPairs(request.headers)},
                           {"intercepted", JsonBool(exchange.intercepted)},
                           {"ended", JsonText(exchange.intercepted ? how : exchange.passed_by)}});
    }
    // Runs last, so the line is in the log before the caller moves on to whatever done starts. The
    // function is taken out of the exchange first and runs at most once.
    if (exchange.done) std::exchange(exchange.done, nullptr)();
}

void DeferralDone(const std::shared_ptr<Exchange>& exchange) {
    // The count goes down even while handlers run, because the decrement is evaluated first. With
    // two deferrals taken, the first completion goes from 2 to 1 and does nothing, and the second
    // reaches 0 and ends the request unless handlers are still running.
    if (--exchange->deferrals_open == 0 && !exchange->invoking) End(*exchange);
}

// What the handlers receive. It shares the Exchange with the deferrals it gives out, and
// put_Response and GetDeferral are refused once the exchange has ended.
class RequestedArgs final : public Object<wv::ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit RequestedArgs(std::shared_ptr<Exchange> exchange)
        : Object(kArgs, {&wv::kIidWebResourceRequestedEventArgs}),
          exchange_(exchange),
          request_(new Request(exchange->request)) {}

    HRESULT STDMETHODCALLTYPE get_Request(wv::ICoreWebView2WebResourceRequest** request) override {
        Call call{*this, kArgs, "get_Request"};
        return GiveObject<wv::ICoreWebView2WebResourceRequest>(call, request, request_);
    }

    HRESULT STDMETHODCALLTYPE
    get_Response(wv::ICoreWebView2WebResourceResponse** response) override {
        Call call{*this, kArgs, "get_Response"};
        return GiveObject<wv::ICoreWebView2WebResourceResponse>(call, response,
                                                                exchange_->response);
    }

    HRESULT STDMETHODCALLTYPE
    put_Response(wv::ICoreWebView2WebResourceResponse* response) override {
        Call call{*this, kArgs, "put_Response"};
        call.Arg("value", JsonPresence(response));
        if (auto stop = call.Stop()) return *stop;
        Response* ours = OurResponse(response);
        // A null response is allowed and takes back one set earlier, so the request goes to the
        // network after all.
        if (response && !ours) {
            RecordFault(kArgs, "put_Response with a response the runtime did not make");
            return call.Finish(E_INVALIDARG);
        }
        if (exchange_->ended) {
            RecordFault(kArgs, "put_Response after the request ended");
            return call.Finish(HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
        }
        // The new reference is taken before the old one is dropped, so setting the same response
        // again cannot destroy it.
        if (ours) ours->AddRef();
        if (exchange_->response) exchange_->response->Release();
        exchange_->response = ours;
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE GetDeferral(wv::ICoreWebView2Deferral** deferral) override {
        Call call{*this, kArgs, "GetDeferral"};
        if (auto stop = call.Stop(deferral)) return *stop;
        if (exchange_->ended) {
            RecordFault(kArgs, "GetDeferral after the request ended");
            return call.Finish(HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
        }
        // Both counts rise before the deferral exists, so its completion finds itself counted. The
        // captured shared pointer keeps the exchange alive after RaiseWebResourceRequested has
        // returned.
        ++exchange_->deferrals_taken;
        ++exchange_->deferrals_open;
        *deferral = new Deferral([exchange = exchange_] { DeferralDone(exchange); });
        return call.Finish(S_OK);
    }

    HRESULT STDMETHODCALLTYPE get_ResourceContext(wv::WebResourceContext* context) override {
        Call call{*this, kArgs, "get_ResourceContext"};
        return GiveNumber<wv::WebResourceContext>(
            call, context, static_cast<wv::WebResourceContext>(exchange_->request->context));
    }

private:
    void Released() override { request_->Release(); }

    std::shared_ptr<Exchange> exchange_;
    Request* request_;
};

// '*' stands for any run of characters.
bool Wildcard(std::wstring_view pattern, std::wstring_view text) {
    // Matches the whole text, not just a prefix: once the pattern is used up, the text has to be
    // used up too.
    if (pattern.empty()) return text.empty();
    if (pattern.front() == L'*') {
        // Tries each length for the star, from nothing up to the whole rest. For "a*c" on "abbc"
        // the a matches, skips 0 and 1 fail on "bbc" and "bc", and skip 2 leaves "c", which
        // matches. Including text.size() lets a trailing star match an empty rest.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (Wildcard(pattern.substr(1), text.substr(skip))) return true;
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           Wildcard(pattern.substr(1), text.substr(1));
}

// One filter is enough, but its pattern and its context must both fit; with no filters nothing
// reaches the host.
bool Filtered(const Browser& browser, std::wstring_view uri, int context) {
    for (const auto& [pattern, filter_context] : browser.filters) {
        if ((filter_context == wv::kWebResourceContextAll || filter_context == context) &&
            Wildcard(pattern, uri)) {
            return true;
        }
    }
    return false;
}

}  // namespace

wv::ICoreWebView2WebResourceResponse* NewResponse(IStream* content, int status, std::wstring reason,
                                                  std::wstring_view headers) {
    auto state = std::make_shared<ResponseState>();
    state->status = status;
    state->reason = std::move(reason);
    // Takes a reference of its own, so the caller keeps and releases the one it has. Null content
    // makes a response without a body.
    Hold(state->content, content);
    // "Name: value" lines, CRLF or LF between them
    while (!headers.empty()) {
        auto end = headers.find(L'\n');
        std::wstring_view line = headers.substr(0, end);
        // The last line may lack a line end; the rest is then set to empty, which ends the loop.
        headers = end == std::wstring_view::npos ? std::wstring_view{} : headers.substr(end + 1);
        if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
        const auto colon = line.find(L':');
        // Lines without a colon, blank ones included, are skipped without an error.
        if (colon == std::wstring_view::npos) continue;
        std::wstring_view value = line.substr(colon + 1);
        // Only leading spaces are removed. "Accept:  a b" gives the name "Accept" and the value "a
        // b", and a further colon stays in the value because the split is at the first.
        while (!value.empty() && value.front() == L' ')
            value.remove_prefix(1);
        state->headers.push_back({std::wstring(line.substr(0, colon)), std::wstring(value)});
    }
    return new Response(state);
}

// Builds the request from the step, offers it to the host's handlers if a filter matches, and sees
// that it ends. done runs before this returns unless a deferral is still open, in which case the
// last completion runs it.
void RaiseWebResourceRequested(Browser& browser, const RequestStep& step,
                               std::function<void()> done) {
    auto request = std::make_shared<RequestState>();
    request->uri = Wide(step.uri);
    request->method = Wide(step.method);
    request->context = step.context;
    bool has_agent = false;
    for (const auto& [name, value] : step.headers) {
        request->headers.push_back({Wide(name), Wide(value)});
        has_agent = has_agent || SameName(request->headers.back().first, L"User-Agent");
    }
    // The browser's own agent goes in front, but only if the step asks for it and has not given
    // that header itself in some spelling.
    if (step.user_agent && !has_agent)
        request->headers.insert(request->headers.begin(), {L"User-Agent", browser.user_agent});
    if (step.body) {
        // SHCreateMemStream copies the bytes, so the stream does not depend on the step
        // afterwards, even when a deferral keeps the request open.
        request->content = SHCreateMemStream(reinterpret_cast<const BYTE*>(step.body->data()),
                                             static_cast<UINT>(step.body->size()));
    }

    auto exchange = std::make_shared<Exchange>();
    exchange->request = request;
    exchange->done = std::move(done);
    const auto handlers = browser.webview_handlers.find("WebResourceRequested");
    // The filter is checked first, so a request that has neither a matching filter nor a handler
    // is logged as "unfiltered". An empty passed_by is what marks it as intercepted.
    if (!Filtered(browser, request->uri, step.context)) {
        exchange->passed_by = "unfiltered";
    } else if (handlers == browser.webview_handlers.end() || handlers->second.Empty()) {
        exchange->passed_by = "unhandled";
    }
    exchange->intercepted = exchange->passed_by.empty();
    if (!exchange->intercepted) {
        End(*exchange);
        // No Request object was made on this path, so nothing else would release the body stream.
        Hold<IStream>(request->content, nullptr);
        return;
    }

    auto* args = new RequestedArgs(exchange);
    // Has to be set before the handlers are invoked and cleared after, or a deferral completed
    // inside the first one would end the request before the remaining ones had run.
    exchange->invoking = true;
    const auto results = InvokeAll<wv::ICoreWebView2WebResourceRequestedEventHandler>(
        handlers->second, browser.webview, args);
    exchange->invoking = false;
    // Written before End is called below, so when no deferral is open the event line comes ahead
    // of its answer or network line. The set object shows what the handlers had done by the time
    // they returned.
    Record("event", {{"event", JsonText("WebResourceRequested")},
                     {"args", JsonObject({{"uri", JsonText(request->uri)},
                                          {"method", JsonText(request->method)},
                                          {"context", JsonNumber(step.context)}})},
                     {"handlers", JsonNumber(static_cast<std::int64_t>(results.size()))},
                     {"results", JsonArray(results)},
                     {"set", JsonObject({{"response", JsonBool(exchange->response != nullptr)},
                                         {"deferral", JsonBool(exchange->deferrals_taken > 0)}})}});
    // Drops this function's reference. The exchange and the request state live on through their
    // shared pointers, so End can still log them.
    args->Release();
    // With no deferral open the request ends here, including when each one taken was completed
    // inside a handler. Otherwise DeferralDone ends it later.
    if (exchange->deferrals_open == 0) End(*exchange);
}

}  // namespace zelnory::fake_webview2
