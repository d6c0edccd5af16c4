#include "host/linux/webview.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "host/core/failed_load.h"
#include "host/core/held_logins.h"
#include "host/core/page_scripts.h"
#include "host/core/user_agent.h"
#include "host/core/user_data_folder.h"
#include "host/linux/certificate_requests.h"
#include "host/linux/dialogs.h"
#include "host/linux/executable_path.h"
#include "host/linux/failed_loads.h"
#include "host/linux/painting.h"
#include "zelnory/product.h"

namespace zelnory::linux_host {
namespace {

std::string SiteOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return "This page";
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return uri;
    std::string site = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : uri;
    if (g_uri_get_port(parsed) > 0) site += ":" + std::to_string(g_uri_get_port(parsed));
    g_uri_unref(parsed);
    return site;
}

std::string WhatIsAsked(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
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
    return "use a feature of this computer";
}

// The engine has no prompt of its own: every request is put to the user.
gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    g_object_ref(request);
    AskPermission(record.window->window, SiteOf(view) + " wants to " + WhatIsAsked(request) + ".",
                  [request](bool allowed) {
                      if (allowed) {
                          webkit_permission_request_allow(request);
                      } else {
                          webkit_permission_request_deny(request);
                      }
                      g_object_unref(request);
                  });
    return TRUE;
}

void DropSiteLogin(WebViewRecord& record, const WebOrigin& origin, std::string_view realm);

// The site accepted the logins given for it (it answered a page with success): from now on its
// pages get the script that opens their WebSockets on the relay, which WebKit sends no
// credential on. Called while the page's response is decided, so the document it starts
// already has the script.
void AcceptSiteLogins(WebViewRecord& record, const WebOrigin& origin) {
    if (!AcceptLogins(record.logins.logins, origin)) return;
    if (!record.relay) {
        auto relay = StartWebSocketRelay(
            {.network_session = webkit_web_view_get_network_session(record.view),
             .user_agent =
                 webkit_settings_get_user_agent(webkit_web_view_get_settings(record.view)),
             .held = &record.logins,
             .trust = &record.trust,
             .client_certificates = &record.client_certificates,
             .log = record.log,
             .refused = [&record](const WebOrigin& site, const std::string& realm) {
                 DropSiteLogin(record, site, realm);
             }});
        if (!relay) {
            LogError(*record.log, relay.error().message);
            return;
        }
        record.relay = std::move(*relay);
    }
    auto site = RelaySiteFor(record.logins, origin);
    if (!site) {
        LogError(*record.log, site.error().message);
        return;
    }
    if ((*site)->script) return;
    const auto source = WebSocketRelayScript(SerializeOrigin(origin),
                                             RelayBase(record.relay->port, (*site)->token));
    const auto pattern = UserScriptPattern(origin);
    const char* const allow[] = {pattern.c_str(), nullptr};
    (*site)->script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(record.view),
                                           (*site)->script);
}

// The space's login is no longer right (the site asks for it again, or refused it): it is let
// go of, and with the site's last accepted login its pages lose the relay.
void DropSiteLogin(WebViewRecord& record, const WebOrigin& origin, std::string_view realm) {
    DropLogin(record.logins.logins, origin, realm);
    if (HasAcceptedLogin(record.logins.logins, origin)) return;
    const auto serialized = SerializeOrigin(origin);
    for (auto& site : record.logins.sites) {
        if (!site.script || SerializeOrigin(site.origin) != serialized) continue;
        webkit_user_content_manager_remove_script(
            webkit_web_view_get_user_content_manager(record.view), site.script);
        webkit_user_script_unref(site.script);
        site.script = nullptr;
    }
}

std::optional<WebOrigin> OriginOfAddress(const char* address) {
    if (!address) return std::nullopt;
    GUri* parsed = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed);
    WebOrigin origin{g_uri_get_scheme(parsed), host ? host : "",
                     std::max(g_uri_get_port(parsed), 0)};
    g_uri_unref(parsed);
    if (!IsRelayableOrigin(origin)) return std::nullopt;
    return origin;
}

std::int64_t NowMs() {
    return g_get_monotonic_time() / 1000;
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
        record.last_navigation = address ? address : "";
        const auto origin = OriginOfAddress(address);
        if (origin) NavigationStarted(record.navigations, *origin, NowMs());
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitURIResponse* response =
        webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const auto origin = OriginOfAddress(webkit_uri_response_get_uri(response));
    if (!origin) return FALSE;
    NavigationAnswered(record.navigations, *origin);
    const guint status = webkit_uri_response_get_status_code(response);
    if (status >= 200 && status < 300) AcceptSiteLogins(record, *origin);
    return FALSE;  // the engine decides as it would
}

std::optional<TlsServer> ServerAsking(WebKitAuthenticationRequest* request) {
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    if (!origin) return std::nullopt;
    char* text = webkit_security_origin_to_string(origin);
    webkit_security_origin_unref(origin);
    auto server = TlsServerOf(text);
    g_free(text);
    return server;
}

// A user name and password, for Basic, Digest and NTLM alike.
void AskSiteLogin(WebViewRecord& record, WebKitAuthenticationRequest* request) {
    const auto space = BasicLoginSpace(request, OnlyPendingSite(record.navigations, NowMs()));
    std::string site = webkit_authentication_request_get_host(request);
    if (const auto port = webkit_authentication_request_get_port(request); port > 0) {
        site += ":" + std::to_string(port);
    }
    if (site.empty() && space) {  // an IPv6 address
        site = "[" + space->origin.host + "]";
        if (space->origin.port > 0) site += ":" + std::to_string(space->origin.port);
    }
    const char* realm = webkit_authentication_request_get_realm(request);
    std::string previous_user;
    if (WebKitCredential* proposed =
            webkit_authentication_request_get_proposed_credential(request)) {
        if (const char* user = webkit_credential_get_username(proposed)) previous_user = user;
        webkit_credential_free(proposed);
    }
    // WebKit asks only when it holds no login for the space or the one it sent was refused
    if (space) DropSiteLogin(record, space->origin, space->realm);
    g_object_ref(request);
    AskCredentials(record.window->window, site, realm ? realm : "", previous_user,
                   [request, &record, space](std::optional<Credentials> credentials) {
                       if (credentials) {
                           if (space) {
                               GiveLogin(record.logins.logins, space->origin, space->realm,
                                         credentials->user, credentials->password);
                           }
                           record.login_answered = ServerAsking(request);
                           WebKitCredential* credential = webkit_credential_new(
                               credentials->user.c_str(), credentials->password.c_str(),
                               WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
                           webkit_authentication_request_authenticate(request, credential);
                           webkit_credential_free(credential);
                           WipeText(credentials->user);
                           WipeText(credentials->password);
                       } else {
                           webkit_authentication_request_cancel(request);
                       }
                       g_object_unref(request);
                   });
}

// Each kind of request gets the dialog that fits it; a kind the program has none for is
// refused, and the failed-load page says so.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    const CertificateRequestContext certificates{.parent = record.window->window,
                                                 .view = record.view,
                                                 .log = record.log,
                                                 .certificates = &record.client_certificates,
                                                 .last_navigation = &record.last_navigation};
    switch (const auto scheme = webkit_authentication_request_get_scheme(request)) {
        case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT:
        case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
            AskSiteLogin(record, request);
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
            RefuseAuthenticationRequest(
                certificates, request,
                "a sign-in of an unknown kind (" + std::to_string(static_cast<int>(scheme)) + ")");
            return TRUE;
    }
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no context menu, on any page
}

// Puts a certificate the system does not trust to the user. Trusted, the address is loaded
// again; cancelled, the failed-load page says so and leads on.
void AskAboutCertificate(WebViewRecord& record, const std::string& address, const TlsServer& server,
                         GTlsCertificate* certificate, GTlsCertificateFlags errors) {
    if (record.asking_certificate) return;
    record.asking_certificate = true;
    const auto verdict = CheckServerCertificate(record.trust, server, certificate);
    const auto facts = FactsOf(certificate);
    CertificateQuestion question{
        .heading = CertificateHeading(SiteText(server), verdict == CertificateVerdict::Changed
                                                            ? CertificateVerdict::Changed
                                                            : CertificateVerdict::Unknown),
        .problems = DescribeCertificateProblems(ProblemsOf(errors), server.host),
        .facts = {{"Subject", facts.subject},
                  {"Issuer", facts.issuer},
                  {"Valid from", facts.valid_from},
                  {"Valid until", facts.valid_until},
                  {"SHA-256 fingerprint", facts.fingerprint}}};
    g_object_ref(certificate);
    AskCertificateTrust(
        record.window->window, question, [&record, address, server, certificate](bool trusted) {
            record.asking_certificate = false;
            if (trusted) {
                if (auto kept = TrustServerCertificate(record.trust, server, certificate); !kept) {
                    LogError(*record.log, kept.error().message);
                }
                webkit_web_view_load_uri(record.view, address.c_str());
            } else {
                ShowFailedLoad(record.view, *record.log, address, kRefusedCertificateReason);
            }
            g_object_unref(certificate);
        });
}

gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, const char* failing_uri,
                                   GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                   gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    const auto server = TlsServerOf(failing_uri);
    if (!server || !certificate) return FALSE;
    AskAboutCertificate(record, failing_uri, *server, certificate, errors);
    return TRUE;
}

// The engine accepts a certificate the user trusted for every port of its host; the user
// trusted it for one server. A page committed from another port with it is put to the user
// before it runs on.
void CheckCommittedCertificate(WebViewRecord& record) {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    if (!webkit_web_view_get_tls_info(record.view, &certificate, &errors)) return;
    if (!certificate || errors == 0) return;
    const char* uri = webkit_web_view_get_uri(record.view);
    const auto server = TlsServerOf(uri);
    if (!server) return;
    if (CheckServerCertificate(record.trust, *server, certificate) == CertificateVerdict::Trusted) {
        return;
    }
    const std::string address = uri;
    g_object_ref(certificate);
    webkit_web_view_load_uri(record.view, std::string{kLinuxPageOriginStart}.c_str());
    AskAboutCertificate(record, address, *server, certificate, errors);
    g_object_unref(certificate);
}

// A failed main-frame load shows the failed-load page. One exception: ttyd's server closes
// the connection after a 401 without saying so; the engine's network layer usually sends the
// retry with the login on a fresh one, but now and then (on a busy machine) on the closing
// one, and the load fails with "Connection terminated unexpectedly". That load is tried once
// more: the login is known by then and goes out with the first request.
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri, GError* error,
                      gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    const auto answered = std::exchange(record.login_answered, std::nullopt);
    if (!failing_uri || !ExplainsFailedLoad(error)) return FALSE;
    const auto server = TlsServerOf(failing_uri);
    if (answered && server && server->host == answered->host && server->port == answered->port) {
        LogWarning(*record.log, std::string{"a load failed just after a login ("} + error->message +
                                    "); trying it once more");
        webkit_web_view_load_uri(view, failing_uri);
        return TRUE;
    }
    return ShowFailedLoad(view, *record.log, failing_uri, error->message) ? TRUE : FALSE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        record.login_answered.reset();
        CheckCommittedCertificate(record);
    }
    // a failed load finishes too
    if (event == WEBKIT_LOAD_FINISHED) LoadFinished(record.session);
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto& record = *static_cast<WebViewRecord*>(data);
    LogError(*record.log,
             "WebKit web process ended with reason " + std::to_string(static_cast<int>(reason)));
    ContentProcessLost(record.session);
}

// A move (no edge) or a resize from one edge, as if the caption or a border were dragged.
void BeginWindowDrag(GtkWindow* window, std::optional<WindowEdge> edge) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    double x = 0;
    double y = 0;
    gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
    if (!edge) {
        gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, 1, x, y, GDK_CURRENT_TIME);
        return;
    }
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
    };
}

WebKitSettings* MakeSettings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    ChoosePainting(settings);
    // As in a browser tab: a page may copy in answer to the user's own action (a terminal's
    // copy on select), pasting is the user's keystroke, and no script reads the clipboard
    // behind their back.
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    const std::string agent = AppendUserAgentToken(webkit_settings_get_user_agent(settings));
    webkit_settings_set_user_agent(settings, agent.c_str());
    return settings;
}

}  // namespace

Result<std::unique_ptr<WebViewRecord>> CreateWebView(const WebViewInputs& inputs) {
    auto record = std::make_unique<WebViewRecord>();
    record->window = inputs.window;
    record->log = inputs.log;

    const auto executable = ExecutablePath();
    record->data_folder = UserDataFolder(executable, g_get_user_data_dir(), '/');
    record->cache_folder = UserDataFolder(executable, g_get_user_cache_dir(), '/');

    WebKitNetworkSession* session =
        webkit_network_session_new(record->data_folder.c_str(), record->cache_folder.c_str());
    if (!session) return Fail("cannot create the network session");
    // WebKit keeps cookies in memory unless told where to store them.
    const auto cookies = record->data_folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    record->trust.file = record->data_folder + "/certificate-exceptions";
    record->trust.session = session;
    record->trust.log = inputs.log;
    LoadCertificateTrust(record->trust);
    record->client_certificates.file = record->data_folder + "/client-certificates";
    record->client_certificates.log = inputs.log;
    LoadClientCertificateChoices(record->client_certificates);

    WebKitWebContext* context = webkit_web_context_new();
    record->page_origin = {
        .handler = inputs.handler, .ui_queue = inputs.ui_queue, .log = inputs.log};
    RegisterPageOriginScheme(context, record->page_origin);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = MakeSettings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "network-session", session, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(session);
    if (!view) return Fail("cannot create the web view");
    record->view = view;

    record->session = {.host = SessionHost(*record),
                       .allowed_origins = {std::string{kLinuxPageOrigin}}};
    record->messages = {.view = view, .session = &record->session};
    AttachWebMessages(webkit_web_view_get_user_content_manager(view), record->messages);
    AddLauncherAddressScript(webkit_web_view_get_user_content_manager(view));
    record->new_windows.log = inputs.log;
    AttachNewWindows(view, record->new_windows);

    const auto channel = [](int value) { return static_cast<float>(value) / 255.0f; };
    const GdkRGBA background{channel(inputs.background.red), channel(inputs.background.green),
                             channel(inputs.background.blue), 1.0f};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), record.get());
    g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), record.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), record.get());
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), record.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), record.get());
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                     record.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                     record.get());

    gtk_window_set_child(inputs.window->window, GTK_WIDGET(view));
    webkit_web_view_load_uri(view, std::string{kLinuxPageOriginStart}.c_str());
    return record;
}

}  // namespace zelnory::linux_host
