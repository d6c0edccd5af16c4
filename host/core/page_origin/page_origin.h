// The page origin: the private http origin from which the embedded asset tree is served to
// the web view, and the handler that answers its requests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/error.h"
#include "host/core/page_origin/asset_tree.h"
#include "host/core/page_origin/page_origin_answer.h"

namespace zelnory {

inline constexpr std::string_view kPageOriginHost = "zelnory.localhost";
inline constexpr std::string_view kPageOrigin = "http://zelnory.localhost";
inline constexpr std::string_view kPageOriginStart = "http://zelnory.localhost/";

// A request as the handler answers it: the method, the address and the headers. The page
// origin serves files and takes nothing from a page, so a request's body is never read.
struct PageOriginRequest {
    std::string method;
    std::string url;  // absolute
    std::vector<std::pair<std::string, std::string>> headers;
};

// The answers that depend on nothing but a request's method and path.
struct PreparedAnswers;

struct PageOriginHandler {
    std::string root;            // folder of the index document; "" is the tree's top
    std::string runtime_script;  // bindings line + runtime
    // Made when the handler is built, from copies of the tree's files; shared by the
    // handler's copies and never changed, so any number of threads may read them at once.
    std::shared_ptr<const PreparedAnswers> prepared;
};

// Locates the tree root and makes every file's answers once; fails when the tree holds no
// index document.
Result<PageOriginHandler> BuildPageOriginHandler(const AssetTree& tree,
                                                 std::string_view bindings_json = "{}");

// True for an http URL whose host, port included, is the page origin's host. A URL that
// cannot be parsed is an error; the caller leaves such a request to the web view.
Result<bool> BelongsToPageOrigin(std::string_view url);

// Answers one request addressed to the page origin. Safe to call from many threads at once.
// 500 answers are reported through log_error with the request's path.
Result<PageOriginAnswer> AnswerPageOriginRequest(
    const PageOriginHandler& handler, const PageOriginRequest& request,
    const std::function<void(std::string_view)>& log_error);

// The handler's 500 answer for a request it could not answer: the text and a line feed as
// plain text, logged once through log_error with the request's path.
PageOriginAnswer ServerErrorAnswer(const PageOriginRequest& request, std::string_view text,
                                   const std::function<void(std::string_view)>& log_error);

}  // namespace zelnory
