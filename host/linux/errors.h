// GError into the program's one failure type.
#pragma once

#include <glib.h>

#include <string>

#include "host/core/error.h"

namespace zelnory::linux_host {

// Takes ownership of the error and frees it.
inline Error TakeGError(GError* error, std::string_view operation) {
    std::string message{operation};
    message += ": ";
    message += error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return Error{std::move(message)};
}

}  // namespace zelnory::linux_host
