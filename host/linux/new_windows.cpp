#include "host/linux/new_windows.h"

#include <algorithm>

#include "host/core/owner.h"
#include "host/core/page_origin/outside_links.h"

namespace zelnory::linux_host {

namespace {

struct Launch {
    ShellLog* log = nullptr;
    std::string address;
};

void OnLaunched(GObject*, GAsyncResult* result, gpointer data) {
    const auto launch = TakeBack<Launch>(data);
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        LogError(*launch->log, "cannot open " + launch->address + " in the browser: " +
                                   (error ? error->message : "unknown error"));
    }
}

// The view goes once the signal that ended its wait has returned.
gboolean DropView(gpointer data) {
    const GObjectOwner<WebKitWebView> dropped{static_cast<WebKitWebView*>(data)};
    return G_SOURCE_REMOVE;
}

void Release(WaitingWindow* window) {
    auto& waiting = window->owner->waiting;
    const auto held = std::ranges::find_if(
        waiting, [window](const auto& entry) { return entry.get() == window; });
    if (held == waiting.end()) return;
    const auto released = std::move(*held);
    waiting.erase(held);
    WebKitWebView* view = released->view.Get();
    g_signal_handlers_disconnect_by_data(view, window);
    webkit_web_view_stop_loading(view);
    g_idle_add(DropView, released->view.Release());
}

gboolean OnWaitOver(gpointer data) {
    auto* window = static_cast<WaitingWindow*>(data);
    SourceEnded(window->timeout);
    LogWarning(*window->owner->log, "a new window got no address in time; dropped");
    Release(window);
    return G_SOURCE_REMOVE;
}

// What the page wants opened, from the link itself or from the address the page gives the
// empty window; true when the judgement is final.
bool Judge(GtkWidget* from, ShellLog& log, const char* address) {
    const std::string text = address ? address : "";
    const auto judged = JudgeOutsideLink(text);
    switch (judged.verdict) {
        case OutsideLinkVerdict::Open:
            OpenInBrowser(from, log, text);
            return true;
        case OutsideLinkVerdict::Refuse:
            LogError(log, "a page asked to open \"" + text +
                              "\" in a new window; refused: " + judged.reason);
            return true;
        case OutsideLinkVerdict::Wait:
            break;
    }
    return false;
}

gboolean OnWaitingPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<WaitingWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!Judge(GTK_WIDGET(window->view.Get()), *window->owner->log, address)) return FALSE;
    webkit_policy_decision_ignore(decision);
    Release(window);
    return TRUE;
}

void OnWaitingClose(WebKitWebView*, gpointer data) {
    Release(static_cast<WaitingWindow*>(data));
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto& windows = *static_cast<NewWindows*>(data);
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (Judge(GTK_WIDGET(view), *windows.log, address)) return nullptr;
    if (windows.waiting.size() >= static_cast<std::size_t>(kOutsideLinkWaitingMax)) {
        LogError(*windows.log, "a page opened too many empty windows at once; refused");
        return nullptr;
    }
    auto* related =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr));
    auto& window = *windows.waiting.emplace_back(std::make_unique<WaitingWindow>(WaitingWindow{
        .owner = &windows,
        .view =
            GObjectOwner<WebKitWebView>{static_cast<WebKitWebView*>(g_object_ref_sink(related))},
        .timeout = {}}));
    g_signal_connect(related, "decide-policy", G_CALLBACK(OnWaitingPolicy), &window);
    g_signal_connect(related, "close", G_CALLBACK(OnWaitingClose), &window);
    window.timeout.Reset(g_timeout_add_seconds(kOutsideLinkWaitSeconds, OnWaitOver, &window));
    return GTK_WIDGET(related);
}

}  // namespace

void OpenInBrowser(GtkWidget* from, ShellLog& log, const std::string& address) {
    g_autoptr(GdkAppLaunchContext) context =
        gdk_display_get_app_launch_context(gtk_widget_get_display(from));
    g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
                                            OnLaunched,
                                            HandOver(Launch{.log = &log, .address = address}));
}

void AttachNewWindows(WebKitWebView* view, NewWindows& windows) {
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), &windows);
}

}  // namespace zelnory::linux_host
