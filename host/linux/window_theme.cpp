/*
 * Carries the desktop's colour scheme into GTK's dark theme setting. The value arrives by two
 * paths, the reply to one read at the start and a signal for each later change, and both end in
 * Apply. Everything after the bus connection is asynchronous, so the callbacks need a running main
 * loop.
 */
#include "host/linux/window_theme.h"

#include <gtk/gtk.h>

#include "host/linux/owners.h"

namespace zelnory::linux_host {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
void Apply(GVariantOwner value) {
    // The read reply wraps its number in one variant more than the signal does. A reply of
    // (<<uint32 1>>) reaches this loop as <uint32 1> and leaves it as 1, while the signal's value
    // is already bare.
    while (value && g_variant_is_of_type(value.Get(), G_VARIANT_TYPE_VARIANT)) {
        value.Reset(g_variant_get_variant(value.Get()));
    }
    if (value && g_variant_is_of_type(value.Get(), G_VARIANT_TYPE_UINT32)) {
        // 1 turns the dark theme on; 0 and 2 both turn it off.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     g_variant_get_uint32(value.Get()) == 1, nullptr);
    }
}

void OnRead(GObject* source, GAsyncResult* result, gpointer) {
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!reply) return;  // no portal, or too old a one
    GVariantOwner value;
    g_variant_get(reply, "(v)", value.Put());
    Apply(std::move(value));
}

void OnChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* parameters, gpointer) {
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariantOwner value;
    // The two names are borrowed from parameters, while value gets a reference of its own.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, value.Put());
    if (g_strcmp0(name_space, "org.freedesktop.appearance") == 0 &&
        g_strcmp0(key, "color-scheme") == 0) {
        Apply(std::move(value));
    }
}

}  // namespace

void FollowDesktopColourScheme() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    // Subscribed before the read, so a change made in between is not missed.
    g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnChanged, nullptr,
                                       nullptr);
    g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read",
                           g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                           OnRead, nullptr);
    // the connection stays for the whole run, for the change signal
}

}  // namespace zelnory::linux_host
