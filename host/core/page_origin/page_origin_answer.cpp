#include "host/core/page_origin/page_origin_answer.h"

#include <utility>
#include <vector>

namespace zelnory {
namespace {

// Built in place and never moved, so the views into its strings stay where they point.
struct OwnedAnswer {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<AnswerHeader> headers;
    std::string body;
};

}  // namespace

std::optional<std::string_view> AnswerHeaderValue(const PageOriginAnswer& answer,
                                                  std::string_view name) {
    for (const auto& header : answer.headers) {
        if (header.name == name) return header.value;
    }
    return std::nullopt;
}

void SetDraftHeader(DraftAnswer& draft, const std::string& name, std::string value) {
    draft.headers[name] = {std::move(value)};
}

void WriteDraftBody(DraftAnswer& draft, std::string body) {
    draft.body = std::move(body);
    draft.body_written = true;
}

PageOriginAnswer FinishAnswer(DraftAnswer written) {
    PageOriginAnswer answer;
    if (!written.status && !written.body_written) {
        answer.status = 501;
        return answer;
    }
    answer.status = written.status.value_or(200);
    if (answer.status == 304) answer.status = 500;
    if (written.headers.empty() && written.body.empty()) return answer;

    auto owned = std::make_shared<OwnedAnswer>();
    owned->fields.reserve(written.headers.size());
    for (auto& [name, values] : written.headers) {
        owned->fields.emplace_back(name, JoinHeaderValues(values));
    }
    owned->headers.reserve(owned->fields.size());
    for (const auto& [name, value] : owned->fields)
        owned->headers.push_back({.name = name, .value = value});
    owned->body = std::move(written.body);
    answer.headers = owned->headers;
    answer.body = owned->body;
    answer.owner = std::move(owned);
    return answer;
}

}  // namespace zelnory
