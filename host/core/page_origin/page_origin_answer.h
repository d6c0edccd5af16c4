// What the page-origin handler answers. An answer is views of bytes its owner keeps alive, so
// that one made when the handler is built can be handed to every request for the same file,
// on any thread, without a copy.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/core/text/http_headers.h"

namespace zelnory {

struct AnswerHeader {
    std::string_view name;  // canonical ("Content-Type")
    std::string_view value;
};

struct PageOriginAnswer {
    int status = 0;
    std::span<const AnswerHeader> headers;  // in name order, each name once
    std::string_view body;
    // What the views above point into, unless that is static; nothing it holds ever changes.
    // A host that keeps the body beyond the answer keeps a copy of this.
    std::shared_ptr<const void> owner;
};

// The value of the header named `name` (canonical spelling), if the answer has it.
std::optional<std::string_view> AnswerHeaderValue(const PageOriginAnswer& answer,
                                                  std::string_view name);

// What a handler wrote into memory, before the delivery rules are applied.
struct DraftAnswer {
    std::optional<int> status;
    HeaderMap headers;
    std::string body;
    bool body_written = false;
};

// The header's one value, in place of any it had.
void SetDraftHeader(DraftAnswer& draft, const std::string& name, std::string value);
void WriteDraftBody(DraftAnswer& draft, std::string body);

// Nothing written gives 501; a body without a status 200; 304 becomes 500, because a 304
// would leave the web view's request hanging. A header's values are joined into one, as the
// web views take them. The answer owns what it was given.
PageOriginAnswer FinishAnswer(DraftAnswer written);

}  // namespace zelnory
