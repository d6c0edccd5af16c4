// The GLib objects and buffers the host holds for a while, each with the one owner template
// (host/core/owner.h): given back once, when the owner goes; moved, never copied. Short-lived
// locals may use GLib's own g_autoptr and g_autofree instead.
#pragma once

#include <gio/gio.h>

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

// A block from g_malloc: strings GLib hands over.
using GText = NullableOwner<char*, g_free>;
using GErrorOwner = NullableOwner<GError*, g_error_free>;

}  // namespace zelnory::linux_host
