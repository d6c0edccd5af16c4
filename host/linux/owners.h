// The GLib objects and buffers the host holds for a while, each with the one owner template
// (host/core/owner.h): given back once, when the owner goes; moved, never copied. Short-lived
// locals may use GLib's own g_autoptr and g_autofree instead.
#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <memory>
#include <utility>

#include "host/core/owner.h"

namespace zelnory::linux_host {

// A reference to a GObject of type T.
template <typename T>
using GObjectOwner = NullableOwner<T*, g_object_unref>;

// Takes a new reference to `object` (null stays none).
template <typename T>
GObjectOwner<T> RefObject(T* object) {
    return GObjectOwner<T>{object ? static_cast<T*>(g_object_ref(object)) : nullptr};
}

// A reference shared by copies, for a callback that must be copyable (a std::function).
template <typename T>
std::shared_ptr<T> ShareObject(T* object) {
    return {static_cast<T*>(g_object_ref(object)), [](T* held) { g_object_unref(held); }};
}

// A block from g_malloc: strings GLib hands over.
using GText = NullableOwner<char*, g_free>;
using GErrorOwner = NullableOwner<GError*, g_error_free>;
using GVariantOwner = NullableOwner<GVariant*, g_variant_unref>;
using UserScriptOwner = NullableOwner<WebKitUserScript*, webkit_user_script_unref>;

// A record its steps in flight share (a connection on its way, say): each step's C callback is
// given a hold of it as its user data and takes it back; the record goes with the last hold.
template <typename T>
gpointer HoldFor(T& record) {
    return HandOver(record.shared_from_this());
}

template <typename T>
std::shared_ptr<T> TakeHold(gpointer data) {
    return std::move(*TakeBack<std::shared_ptr<T>>(data));
}

// A main-loop source by its id, removed when the owner goes.
struct SourceIdTraits {
    using Value = guint;
    static guint None() { return 0; }
    static bool Holds(guint id) { return id != 0; }
    static void Free(guint id) { g_source_remove(id); }
};
using SourceId = Owner<SourceIdTraits>;

// For the source's own callback returning G_SOURCE_REMOVE: the source is gone already, so
// its id is only forgotten.
inline void SourceEnded(SourceId& id) {
    static_cast<void>(id.Release());
}

}  // namespace zelnory::linux_host
