#include "host/linux/page_origin.h"

#include <memory>
#include <string>

#include "host/core/run/background_tasks.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {
namespace {

void ReleaseAnswerOwner(gpointer owner) {
    TakeBack<std::shared_ptr<const void>>(owner);
}

// On the UI thread: hands the answer to WebKit exactly as the handler made it. The body is
// not copied: WebKit's bytes hold on to the answer's owner until it lets go of them.
void Deliver(WebKitURISchemeRequest* request, const PageOriginAnswer& answer) {
    g_autoptr(GBytes) bytes =
        g_bytes_new_with_free_func(answer.body.data(), answer.body.size(), ReleaseAnswerOwner,
                                   HandOver(std::shared_ptr<const void>(answer.owner)));
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));

    webkit_uri_scheme_response_set_status(
        response, static_cast<guint>(answer.status),
        soup_status_get_phrase(static_cast<guint>(answer.status)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : answer.headers) {
        const std::string name{header.name};
        const std::string value{header.value};
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (name == "Content-Type") {
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void OnRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto& service = *static_cast<PageOriginService*>(data);

    PageOriginRequest prepared;
    prepared.url = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    prepared.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer list) {
                static_cast<decltype(prepared.headers)*>(list)->emplace_back(name, value);
            },
            &prepared.headers);
    }
    // The body is never asked for: the page origin answers from the method, the address and
    // the headers alone, and a body's stream (a page's Blob among them) is the engine's, not to
    // be read on another thread. The request is held until its answer is delivered, on the UI
    // thread, as WebKit wants.
    g_object_ref(request);
    AnswerOnOwnThread(
        *service.handler, *service.ui_queue, std::move(prepared),
        {.log_error = [&service](std::string_view line) { LogError(*service.log, line); },
         .deliver =
             [&service, request](const PageOriginRequest& asked, Result<PageOriginAnswer>& answer) {
                 const GObjectOwner<WebKitURISchemeRequest> answered{request};
                 if (answer) {
                     Deliver(request, *answer);
                 } else {
                     LogError(*service.log, "page origin: cannot answer " + asked.url + ": " +
                                                answer.error().message);
                     g_autoptr(GError) error = g_error_new_literal(
                         G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, answer.error().message.c_str());
                     webkit_uri_scheme_request_finish_error(request, error);
                 }
             }});
}

}  // namespace

void RegisterPageOriginScheme(WebKitWebContext* context, PageOriginService& service) {
    const std::string scheme{kPageOriginScheme};
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), OnRequest, &service, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zelnory::linux_host
