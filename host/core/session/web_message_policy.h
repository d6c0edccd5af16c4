// Which documents may send messages to the native host: only those whose top-level
// document and sender both come from an allowed origin, compared character for character.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zelnory {

// Lower-case scheme, "://" and the host as written, with ":port" when the address names a
// port. Errors: "empty URL", "invalid URL: <reason>", "URL missing scheme or host".
Result<std::string> MessageOrigin(std::string_view url);

struct MessageDecision {
    bool allowed = false;
    std::string log_line;  // the shell log error when the message is dropped
};

// Both the top-level document's address and the sender's must pass.
MessageDecision DecideWebMessage(std::string_view top_level_source, std::string_view sender_source,
                                 std::span<const std::string> allowed_origins);

}  // namespace zelnory
