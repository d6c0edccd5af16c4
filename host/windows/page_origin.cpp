#include "host/windows/page_origin.h"

#include <shlwapi.h>

#include "host/core/run/background_tasks.h"
#include "host/core/text/user_agent.h"
#include "host/windows/com.h"
#include "host/windows/errors.h"
#include "host/windows/text.h"

namespace zelnory::windows_host {
namespace {

using namespace webview2;

std::vector<std::pair<std::string, std::string>> ReadHeaders(ICoreWebView2HttpRequestHeaders* all) {
    std::vector<std::pair<std::string, std::string>> headers;
    ComRef<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (FAILED(all->GetIterator(iterator.Put())) || !iterator) return headers;
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
        TaskText name;
        TaskText value;
        if (SUCCEEDED(iterator->GetCurrentHeader(name.Put(), value.Put()))) {
            headers.emplace_back(Narrow(WideOf(name)), Narrow(WideOf(value)));
        }
        BOOL has_next = FALSE;
        if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
    }
    return headers;
}

// What the UI thread needs to finish one request: held and released on the UI thread only.
struct PendingRequest {
    ComRef<ICoreWebView2WebResourceResponse> response;
    ComRef<ICoreWebView2Deferral> deferral;
};

void Deliver(ShellLog& log, PendingRequest& pending, const std::string& url,
             const Result<PageOriginAnswer>& answer) {
    auto failed = [&](std::string_view what, HRESULT result) {
        LogError(log,
                 HresultError("page origin: " + std::string{what} + " for " + url, result).message);
    };
    if (!answer) {
        // the attached 500 answer ends the request
        LogError(log, "page origin: cannot answer " + url + ": " + answer.error().message);
    } else {
        ComRef<ICoreWebView2HttpResponseHeaders> headers;
        if (HRESULT r = pending.response->get_Headers(headers.Put()); FAILED(r) || !headers) {
            failed("reading the response headers", FAILED(r) ? r : E_POINTER);
        } else {
            for (const auto& [name, value] : answer->headers) {
                const HRESULT r2 = headers->AppendHeader(Wide(name).c_str(), Wide(value).c_str());
                if (FAILED(r2)) failed("appending the header " + std::string{name}, r2);
            }
        }
        if (HRESULT r = pending.response->put_StatusCode(answer->status); FAILED(r)) {
            failed("setting the status", r);
        }
        // the stream takes a copy of the bytes
        const auto body = answer->body;
        ComRef<IStream> stream = ComRef<IStream>::Adopt(SHCreateMemStream(
            reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
        if (!stream) {
            failed("making the content stream", E_OUTOFMEMORY);
        } else if (HRESULT r = pending.response->put_Content(stream.Get()); FAILED(r)) {
            failed("setting the content", r);
        }
    }
    if (HRESULT r = pending.deferral->Complete(); FAILED(r)) failed("completing the request", r);
}

}  // namespace

void InterceptRequest(const RequestInterception& interception,
                      ICoreWebView2WebResourceRequestedEventArgs* args) {
    ShellLog& log = *interception.log;
    auto failed = [&](std::string_view what, HRESULT result) {
        LogError(log, HresultError("web request: " + std::string{what}, result).message);
    };

    ComRef<ICoreWebView2WebResourceRequest> request;
    if (HRESULT r = args->get_Request(request.Put()); FAILED(r) || !request) {
        return failed("reading the request", FAILED(r) ? r : E_POINTER);
    }
    ComRef<ICoreWebView2HttpRequestHeaders> headers;
    if (HRESULT r = request->get_Headers(headers.Put()); FAILED(r) || !headers) {
        return failed("reading the request headers", FAILED(r) ? r : E_POINTER);
    }
    // Every request of every origin carries the token.
    TaskText agent;
    if (FAILED(headers->GetHeader(L"User-Agent", agent.Put()))) agent.Put();
    const std::wstring amended = Wide(AppendUserAgentToken(Narrow(WideOf(agent))));
    if (HRESULT r = headers->SetHeader(L"User-Agent", amended.c_str()); FAILED(r)) {
        failed("setting the user agent", r);
    }

    TaskText uri;
    if (HRESULT r = request->get_Uri(uri.Put()); FAILED(r)) return failed("reading the address", r);
    const std::string url = Narrow(WideOf(uri));
    const auto belongs = BelongsToPageOrigin(url);
    if (!belongs) {
        LogError(log, "web request: cannot parse " + url + ": " + belongs.error().message);
        return;
    }
    if (!*belongs) return;  // the web view sends it to the network

    PendingRequest pending;
    if (HRESULT r = interception.environment->CreateWebResourceResponse(nullptr, 500, L"", L"",
                                                                        pending.response.Put());
        FAILED(r) || !pending.response) {
        return failed("creating the response for " + url, FAILED(r) ? r : E_POINTER);
    }
    if (HRESULT r = args->put_Response(pending.response.Get()); FAILED(r)) {
        return failed("attaching the response for " + url, r);
    }
    if (HRESULT r = args->GetDeferral(pending.deferral.Put()); FAILED(r) || !pending.deferral) {
        // the request ends with the attached 500 answer without content
        return failed("deferring " + url, FAILED(r) ? r : E_POINTER);
    }

    PageOriginRequest prepared;
    prepared.url = url;
    TaskText method;
    if (SUCCEEDED(request->get_Method(method.Put()))) prepared.method = Narrow(WideOf(method));
    prepared.headers = ReadHeaders(headers.Get());
    // The content stream is left unread: the page origin answers from the method, the address
    // and the headers alone, and a page's body must not be read whole on the window's thread.

    auto* held = new PendingRequest(std::move(pending));
    AnswerOnOwnThread(
        *interception.handler, *interception.ui_queue, std::move(prepared),
        {.log_error = [log = interception.log](std::string_view line) { LogError(*log, line); },
         .deliver =
             [log = interception.log, held](const PageOriginRequest& asked,
                                            Result<PageOriginAnswer>& answer) {
                 Deliver(*log, *held, asked.url, answer);
                 delete held;
             }});
}

}  // namespace zelnory::windows_host
