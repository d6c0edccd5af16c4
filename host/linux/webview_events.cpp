/*
 * Connects the web view's signals to handlers that share one WebViewRecord, and builds the
 * functions through which the session acts on the window and the page. Permission requests go to a
 * dialog, and sign-in requests are passed on or refused by their scheme. Navigations, responses
 * and commits feed the login book, which is asked after a failed load whether to try again.
 * Finished loads and a lost web process are reported to the session. The session is set up before
 * the first signal is connected, and the record must outlive the view because the handlers keep
 * its address.
 */
#include "host/linux/webview_events.h"

#include <optional>
#include <string>
#include <utility>

#include "host/core/page_origin/failed_load.h"
#include "host/core/page_origin/page_origin.h"
#include "host/linux/certificates/certificate_requests.h"
#include "host/linux/dialogs.h"
#include "host/linux/failed_loads.h"
#include "host/linux/owners.h"
#include "host/linux/web_messages.h"
#include "host/linux/webview_certificates.h"
#include "host/linux/webview_logins.h"

namespace zelnory::linux_host {
namespace {

std::string SiteOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return "This page";
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return uri;
    std::string site = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : uri;
    if (g_uri_get_port(parsed) > 0) site += ":" + std::to_string(g_uri_get_port(parsed));
    return site;
}

// Returns the end of the sentence "<site> wants to ...", so each text must start with a verb and
// carry no full stop.
std::string WhatIsAsked(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        // Tested before microphone and camera: a screen request with neither flag set would
        // otherwise come out as "use your camera" below.
        if (webkit_user_media_permission_is_for_display_device(media)) return "share your screen";
        if (audio && video) return "use your microphone and camera";
        return audio ? "use your microphone" : "use your camera";
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "know your location";
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "show notifications";
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "read your clipboard";
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        return "see which microphones and cameras you have";
    }
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return "take over the mouse pointer";
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return "play protected media";
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        return "use its cookies and storage here";
    }
    // A kind not listed above is still put to the user, in general words.
    return "use a feature of this computer";
}

// The engine has no prompt of its own: every request is put to the user.
gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    AskPermission(record.window->window, SiteOf(view) + " wants to " + WhatIsAsked(request) + ".",
                  [held = ShareObject(request)](bool allowed) {
                      if (allowed) {
                          webkit_permission_request_allow(held.get());
                      } else {
                          webkit_permission_request_deny(held.get());
                      }
                  });
    // TRUE claims the request, so the engine does not settle it while the user is still deciding.
    return TRUE;
}

// A page or frame's document answered with success accepts the logins given for its site.
// Navigations to IPv6 addresses are followed until answered: a login question from such a
// site comes without its name.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* address =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Kept for OnAuthenticate, which passes it along with certificate requests. A navigation
        // without an address empties it, so an older one is not taken for the current one.
        record.last_navigation = address ? address : "";
        const auto origin = OriginOfAddress(address);
        // The start time goes into the book with the origin; an address that yields no origin is
        // not followed.
        if (origin) SiteNavigationStarted(record.logins.book, *origin, NowMs());
        return FALSE;
    }
    // Decisions on new windows also end here and are left to the engine.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitURIResponse* response =
        webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const auto origin = OriginOfAddress(webkit_uri_response_get_uri(response));
    if (!origin) return FALSE;
    // The status goes to the book whatever it is: a 401 is reported just as a 200 is, and the book
    // draws the conclusion.
    SiteDocumentAnswered(record.logins.book, *origin,
                         webkit_uri_response_get_status_code(response));
    return FALSE;  // the engine decides as it would
}

// Each kind of request gets the dialog that fits it; a kind the program has none for is
// refused, and the failed-load page says so.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    // Holds pointers into the record, not copies, so whoever reads last_navigation through it sees
    // the address as it stands at that moment.
    const CertificateRequestContext certificates{.parent = record.window->window,
                                                 .view = record.view,
                                                 .log = record.log,
                                                 .certificates = &record.client_certificates,
                                                 .last_navigation = &record.last_navigation};
    // Each branch returns TRUE, which keeps the engine from showing a login prompt of its own, so
    // each must also see to it that the request gets an answer.
    switch (const auto scheme = webkit_authentication_request_get_scheme(request)) {
        case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT:
        case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
            AskSiteLogin(record.logins, record.window->window, request);
            return TRUE;
        case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
            AnswerCertificateRequest(certificates, request);
            return TRUE;
        case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
            AnswerPinRequest(certificates, request);
            return TRUE;
        case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
            RefuseAuthenticationRequest(certificates, request, "a Negotiate (Kerberos) sign-in");
            return TRUE;
        default:
            // There is no name to show for such a scheme, so its number goes into the text.
            RefuseAuthenticationRequest(
                certificates, request,
                "a sign-in of an unknown kind (" + std::to_string(static_cast<int>(scheme)) + ")");
            return TRUE;
    }
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no context menu, on any page
}

gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, const char* failing_uri,
                                   GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                   gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    // FALSE, given when there is no server or certificate to ask about, leaves the failure to the
    // engine's further handling.
    return AskAboutFailedCertificate(record, failing_uri, certificate, errors) ? TRUE : FALSE;
}

// A failed main-frame load shows the failed-load page. One exception: ttyd's server closes
// the connection after a 401 without saying so; the engine's network layer usually sends the
// retry with the login on a fresh one, but now and then (on a busy machine) on the closing
// one, and the load fails with "Connection terminated unexpectedly". That load is tried once
// more: the login is known by then and goes out with the first request.
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri, GError* error,
                      gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    // Asked before the early return below, so the login book hears of each load failure that
    // arrives here, even one without an address or one that gets no page.
    const bool retry =
        RetryAfterLogin(record.logins.book, failing_uri ? OriginOf(failing_uri) : std::nullopt);
    // Without an address there is nothing to load again or to name on a page, and an error that
    // ExplainsFailedLoad turns down is left to the engine.
    if (!failing_uri || !ExplainsFailedLoad(error)) return FALSE;
    if (retry) {
        LogWarning(*record.log, std::string{"a load failed just after a login ("} + error->message +
                                    "); trying it once more");
        webkit_web_view_load_uri(view, failing_uri);
        // The failure is dealt with by the new load, so the engine must not put its error page in
        // between.
        return TRUE;
    }
    return ShowFailedLoad(view, *record.log, failing_uri, error->message) ? TRUE : FALSE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The book is told first, because the certificate check may at once start another load
        // that replaces the page just committed.
        PageCommitted(record.logins.book);
        CheckCommittedCertificate(record);
    }
    // a failed load finishes too
    if (event == WEBKIT_LOAD_FINISHED) LoadFinished(record.session);
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    LogError(*record.log,
             "WebKit web process ended with reason " + std::to_string(static_cast<int>(reason)));
    const char* address = webkit_web_view_get_uri(view);
    // Only the memory limit is told apart; a crash and a deliberate termination both reach the
    // session as Ended. A view without an address is reported with an empty one.
    ContentProcessLost(record.session, address ? address : "",
                       reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? ContentLoss::OutOfMemory
                                                                          : ContentLoss::Ended);
}

// A move (no edge) or a resize from one edge, as if the caption or a border were dragged.
void BeginWindowDrag(GtkWindow* window, std::optional<WindowEdge> edge) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // A window that is not yet realized has no surface, and the drag request is then dropped.
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    double x = 0;
    double y = 0;
    // No pointer event is at hand here, so the position is read from the device now, in the
    // surface's own coordinates, which the calls below expect.
    gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
    if (!edge) {
        // The 1 is the primary mouse button, the one the drag is taken to be held with.
        // GDK_CURRENT_TIME stands in for the timestamp of an event.
        gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, 1, x, y, GDK_CURRENT_TIME);
        return;
    }
    // GDK names edges by compass points with north at the top, so top_left becomes NORTH_WEST and
    // bottom_right becomes SOUTH_EAST.
    static constexpr EdgeValues<GdkSurfaceEdge> kEdges{
        .top = GDK_SURFACE_EDGE_NORTH,
        .bottom = GDK_SURFACE_EDGE_SOUTH,
        .left = GDK_SURFACE_EDGE_WEST,
        .right = GDK_SURFACE_EDGE_EAST,
        .top_left = GDK_SURFACE_EDGE_NORTH_WEST,
        .top_right = GDK_SURFACE_EDGE_NORTH_EAST,
        .bottom_left = GDK_SURFACE_EDGE_SOUTH_WEST,
        .bottom_right = GDK_SURFACE_EDGE_SOUTH_EAST,
    };
    gdk_toplevel_begin_resize(GDK_TOPLEVEL(surface), EdgeValue(kEdges, *edge), pointer, 1, x, y,
                              GDK_CURRENT_TIME);
}

// The session's functions on this host: GTK's window, WebKit's view.
WebViewHost SessionHost(WebViewRecord& record) {
    // The functions below keep these pointers as they are now and do not look at the record again.
    // View, window and log must therefore be set before this runs, and a later change in the
    // record would not reach the session.
    WebKitWebView* view = record.view;
    MainWindow* window = record.window;
    ShellLog* log = record.log;
    return {
        .show = [window] { ShowMainWindow(*window); },
        .reveal = [] {},  // the view is shown with its window
        .activate = [window] { ActivateMainWindow(*window); },
        .focus = [view] { gtk_widget_grab_focus(GTK_WIDGET(view)); },
        .run_script = [view](std::string_view script) { RunPageScript(view, script); },
        .post_to_page = [view](std::string_view text) { PostWebMessage(view, text); },
        .begin_move = [window] { BeginWindowDrag(window->window, std::nullopt); },
        .begin_resize = [window](WindowEdge edge) { BeginWindowDrag(window->window, edge); },
        .log_error = [log](std::string_view line) { LogError(*log, line); },
        .show_stopped_page =
            [view, log](std::string_view address, std::string_view reason) {
                ShowStoppedPage(view, *log, address, reason);
            },
    };
}

}  // namespace

void SubscribeWebViewEvents(WebViewRecord& record) {
    // Replaces the whole session, so anything put into it earlier is lost. The program's own page
    // origin is the only one allowed.
    record.session = {.host = SessionHost(record),
                      .allowed_origins = {std::string{kLinuxPageOrigin}}};
    WebKitWebView* view = record.view;
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), &record);
    g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), &record);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), &record);
    // This handler needs no state, so it gets no record.
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &record);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &record);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                     &record);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), &record);
}

}  // namespace zelnory::linux_host
