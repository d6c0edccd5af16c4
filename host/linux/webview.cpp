#include "host/linux/webview.h"

#include "host/core/run/user_data_folder.h"
#include "host/core/text/user_agent.h"
#include "host/linux/executable_path.h"
#include "host/linux/failed_loads.h"
#include "host/linux/input_method.h"
#include "host/linux/painting.h"
#include "host/linux/webview_events.h"

namespace zelnory::linux_host {
namespace {

WebKitSettings* MakeSettings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    ChoosePainting(settings);
    // No page is kept for going back to it: the launcher's page process would stay beside the
    // terminal's for as long as the terminal is open.
    webkit_settings_set_enable_page_cache(settings, FALSE);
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

    g_autoptr(WebKitNetworkSession) session =
        webkit_network_session_new(record->data_folder.c_str(), record->cache_folder.c_str());
    if (!session) return Fail("cannot create the network session");
    // WebKit keeps cookies in memory unless told where to store them.
    const auto cookies = record->data_folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // The logins remembered in the keyring are the program's own (its schema, written once the
    // site accepted them); the engine neither reads the keyring for a site nor writes to it.
    webkit_network_session_set_persistent_credential_storage_enabled(session, FALSE);

    record->trust.file = record->data_folder + "/certificate-exceptions";
    record->trust.session = session;
    record->trust.log = inputs.log;
    LoadCertificateTrust(record->trust);
    record->client_certificates.file = record->data_folder + "/client-certificates";
    record->client_certificates.log = inputs.log;
    LoadClientCertificateChoices(record->client_certificates);

    g_autoptr(WebKitWebContext) context = webkit_web_context_new();
    record->page_origin = {
        .handler = inputs.handler, .ui_queue = inputs.ui_queue, .log = inputs.log};
    RegisterPageOriginScheme(context, record->page_origin);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    g_autoptr(WebKitSettings) settings = MakeSettings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "network-session", session, "user-content-manager",
                                              content, "settings", settings, nullptr));
    if (!view) return Fail("cannot create the web view");
    record->view = view;

    // the toolkit's input method, its work told to the engine in the order pages expect
    webkit_web_view_set_input_method_context(view, NewInputMethodContext(view).Get());
    KeepCompositionSpaces(webkit_web_view_get_user_content_manager(view));

    record->messages = {.view = view, .session = &record->session};
    AttachWebMessages(webkit_web_view_get_user_content_manager(view), record->messages);
    AddLauncherAddressScript(webkit_web_view_get_user_content_manager(view));
    record->new_windows.log = inputs.log;
    AttachNewWindows(view, record->new_windows);

    const auto channel = [](int value) { return static_cast<float>(value) / 255.0f; };
    const GdkRGBA background{channel(inputs.background.red), channel(inputs.background.green),
                             channel(inputs.background.blue), 1.0f};
    webkit_web_view_set_background_color(view, &background);

    PrepareSiteLogins(record->logins, {.view = view,
                                       .trust = &record->trust,
                                       .client_certificates = &record->client_certificates,
                                       .log = inputs.log});
    SubscribeWebViewEvents(*record);

    gtk_window_set_child(inputs.window->window, GTK_WIDGET(view));
    webkit_web_view_load_uri(view, std::string{kLinuxPageOriginStart}.c_str());
    return record;
}

}  // namespace zelnory::linux_host
