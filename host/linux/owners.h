// The GLib objects and buffers the host holds for a while, each with the one owner template
// (host/core/owner.h): given back once, when the owner goes; moved, never copied. Short-lived
// locals may use GLib's own g_autoptr and g_autofree instead.
#pragma once

#include <gio/gio.h>

#include "host/core/owner.h"

namespace zelnory::linux_host {

// A reference to a GObject of type T.
template <typename T>
struct GObjectTraits {
    using Value = T*;
    static T* None() { return nullptr; }
    static bool Holds(T* object) { return object != nullptr; }
    static void Free(T* object) { g_object_unref(object); }
};
template <typename T>
using GObjectOwner = Owner<GObjectTraits<T>>;

// Takes a new reference to `object` (null stays none).
template <typename T>
GObjectOwner<T> RefObject(T* object) {
    return GObjectOwner<T>{object ? static_cast<T*>(g_object_ref(object)) : nullptr};
}

// A block from g_malloc: strings GLib hands over.
struct GMemoryTraits {
    using Value = char*;
    static char* None() { return nullptr; }
    static bool Holds(char* text) { return text != nullptr; }
    static void Free(char* text) { g_free(text); }
};
using GText = Owner<GMemoryTraits>;

using GErrorOwner = PointerOwner<GError, g_error_free>;

}  // namespace zelnory::linux_host
