// GError into the program's one failure type.
#pragma once

#include <glib.h>

#include <string>

#include "host/core/error.h"

namespace zelnory::linux_host {

// Takes ownership of the error and frees it.
inline Error TakeGError(GError* error, std::string_view operation) {
    g_autoptr(GError) owned = error;
    std::string message{operation};
    message += ": ";
    message += owned ? owned->message : "unknown error";
    return Error{std::move(message)};
}

}  // namespace zelnory::linux_host
