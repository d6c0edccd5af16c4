// Files of the user's own choices in the user data folder: written whole to a new file that
// only the user may read (0600), in a folder only the user may enter (0700), and renamed over
// the old one, so that a crash leaves one or the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zelnory::linux_host {

// `what` names the file in the error: "the certificate exception".
Result<void> WritePrivateFile(const std::string& path, std::string_view text,
                              std::string_view what);

// The file's text; nullopt when there is no such file yet. `operation` begins the error:
// "cannot read the certificate exceptions".
Result<std::optional<std::string>> ReadPrivateFile(const std::string& path,
                                                   std::string_view operation);

}  // namespace zelnory::linux_host
