// Just enough HTTP/1.1 to hand each request to the page-origin handler unchanged and to
// write its answer unchanged: no ranges, HEAD handling or compression of our own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/core/page_origin/page_origin.h"

namespace zelnory::preview {

// Serves one accepted connection until the peer closes it or an answer has no length.
// `answer` gets the request with its URL made absolute on the page origin.
void ServeConnection(
    int socket,
    const std::function<std::optional<PageOriginAnswer>(const PageOriginRequest&)>& answer);

}  // namespace zelnory::preview
