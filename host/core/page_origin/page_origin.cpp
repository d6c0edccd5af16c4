#include "host/core/page_origin/page_origin.h"

#include "host/core/page_origin/file_answers.h"
#include "host/core/page_origin/page_scripts.h"
#include "host/core/page_origin/served_tree.h"
#include "host/core/text/ascii.h"
#include "host/core/text/url.h"

namespace zelnory {

struct PreparedAnswers {
    ServedTree tree;
    PageOriginAnswer runtime_script;
    PageOriginAnswer bridge_script;
    PageOriginAnswer fallback_page;
};

namespace {

using LogError = std::function<void(std::string_view)>;

constexpr std::string_view kDirectoryWithoutSlash =
    "a directory has been requested without a trailing slash, please add a trailing slash to "
    "your request";
constexpr std::string_view kFileWithSlash =
    "a file has been requested with a trailing slash, please remove the trailing slash from "
    "your request";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kScriptType = "text/javascript; charset=utf-8";

// The headers of a request that can change its answer; views of the request's own.
struct RequestHeaders {
    const std::string* upgrade = nullptr;  // the first one
    const std::string* range = nullptr;    // the last one
    std::size_t range_count = 0;
};

PageOriginAnswer StatusOnly(int status) {
    return {.status = status, .headers = {}, .body = {}, .owner = nullptr};
}

PageOriginAnswer ServerError(std::string_view text, std::string_view path,
                             const LogError& log_error) {
    DraftAnswer draft;
    SetDraftHeader(draft, "Content-Type", "text/plain; charset=utf-8");
    SetDraftHeader(draft, "X-Content-Type-Options", "nosniff");
    draft.status = 500;
    WriteDraftBody(draft, std::string{text} + "\n");
    if (log_error) {
        log_error("page origin: 500 for \"" + std::string{path} + "\": " + std::string{text});
    }
    return FinishAnswer(std::move(draft));
}

PageOriginAnswer Content(std::string_view type, std::string body) {
    DraftAnswer draft;
    SetDraftHeader(draft, "Content-Type", std::string{type});
    SetDraftHeader(draft, "Content-Length", std::to_string(body.size()));
    draft.status = 200;
    WriteDraftBody(draft, std::move(body));
    return FinishAnswer(std::move(draft));
}

// The file a path names (a folder's index document for a folder), or the answer for a path
// that names none.
struct FoundFile {
    const FileAnswers* file = nullptr;
    PageOriginAnswer failure;
};

FoundFile FindFile(const ServedTree& tree, std::string_view path, const LogError& log_error) {
    const bool trailing_slash = path.ends_with('/');
    const auto* entry = FindServedEntry(tree, path);
    if (!entry) return {.file = nullptr, .failure = StatusOnly(404)};
    if (entry->is_folder && !trailing_slash) {
        return {.file = nullptr, .failure = ServerError(kDirectoryWithoutSlash, path, log_error)};
    }
    if (!entry->is_folder && trailing_slash) {
        return {.file = nullptr, .failure = ServerError(kFileWithSlash, path, log_error)};
    }
    if (!entry->file) return {.file = nullptr, .failure = StatusOnly(404)};
    return {.file = &*entry->file, .failure = {}};
}

PageOriginAnswer FileAnswer(const PreparedAnswers& prepared, std::string_view method,
                            std::string_view path, const RequestHeaders& headers,
                            const LogError& log_error) {
    // there is no handler behind the tree that could take another method
    if (!EqualsIgnoringAsciiCase(method, "GET")) return StatusOnly(405);
    auto found = FindFile(prepared.tree, path, log_error);
    if (!found.file) return std::move(found.failure);
    // two Range headers make no sense together; treat them as malformed and send it all
    if (headers.range_count == 1) return RangedFileAnswer(*found.file, *headers.range);
    return found.file->whole;
}

PageOriginAnswer IndexAnswer(const PreparedAnswers& prepared, std::string_view path,
                             const LogError& log_error) {
    // The served document is not the file's bytes, so ranges of the file would not fit it:
    // the index is always answered whole.
    auto found = FindFile(prepared.tree, path, log_error);
    if (found.file) return found.file->document;
    if (found.failure.status == 404) return prepared.fallback_page;
    return std::move(found.failure);
}

}  // namespace

Result<PageOriginHandler> BuildPageOriginHandler(const AssetTree& tree,
                                                 std::string_view bindings_json) {
    auto root = LocateTreeRoot(tree);
    if (!root) return std::unexpected(root.error());
    auto runtime_script = BindingsLine(bindings_json) + std::string{RuntimeScript()};
    auto prepared = std::make_shared<PreparedAnswers>(PreparedAnswers{
        .tree = MakeServedTree(tree, *root),
        .runtime_script = Content(kScriptType, runtime_script),
        .bridge_script = Content(kScriptType, std::string{BridgeScript()}),
        .fallback_page = Content(kHtmlType, std::string{FallbackPage()}),
    });
    return PageOriginHandler{
        .root = std::move(*root),
        .runtime_script = std::move(runtime_script),
        .prepared = std::move(prepared),
    };
}

Result<bool> BelongsToPageOrigin(std::string_view url) {
    auto parsed = ParseUrl(url);
    if (!parsed) return std::unexpected(parsed.error());
    if (!EqualsIgnoringAsciiCase(parsed->scheme, "http") || !parsed->has_authority) return false;
    const auto host = parsed->has_port ? parsed->host + ":" + parsed->port : parsed->host;
    return host == kPageOriginHost;
}

Result<PageOriginAnswer> AnswerPageOriginRequest(const PageOriginHandler& handler,
                                                 const PageOriginRequest& request,
                                                 const LogError& log_error) {
    // Nothing of the request is copied unless its path has escapes to decode.
    auto url = ParseUrlView(request.url);
    if (!url) return std::unexpected(std::move(url.error()));
    std::string decoded;
    std::string_view path = url->path;
    if (path.find('%') != std::string_view::npos) {
        auto decoding = PercentDecode(path);
        if (!decoding) return std::unexpected(std::move(decoding.error()));
        decoded = std::move(*decoding);
        path = decoded;
    }
    if (path.empty()) path = "/";

    // Header names are compared as their canonical forms would be; the conditional ones are
    // never read, so conditional requests always get the full answer.
    RequestHeaders headers;
    for (const auto& [name, value] : request.headers) {
        if (!headers.upgrade && EqualsIgnoringAsciiCase(name, "Upgrade")) {
            headers.upgrade = &value;
        } else if (EqualsIgnoringAsciiCase(name, "Range")) {
            headers.range = &value;
            ++headers.range_count;
        }
    }

    const auto& prepared = *handler.prepared;
    const bool get = request.method == "GET";
    if (headers.upgrade && EqualsIgnoringAsciiCase(*headers.upgrade, "websocket")) {
        return StatusOnly(501);
    }
    if (get && path == kRuntimeScriptPath) return prepared.runtime_script;
    if (get && path == kBridgeScriptPath) return prepared.bridge_script;
    if (get && (path.ends_with('/') || path.ends_with("/index.html"))) {
        return IndexAnswer(prepared, path, log_error);
    }
    return FileAnswer(prepared, request.method, path, headers, log_error);
}

PageOriginAnswer ServerErrorAnswer(const PageOriginRequest& request, std::string_view text,
                                   const LogError& log_error) {
    // the path as the handler would have logged it; the whole address when it has none
    std::string path = request.url;
    if (auto url = ParseUrl(request.url)) {
        if (auto decoded = PercentDecode(url->path)) path = decoded->empty() ? "/" : *decoded;
    }
    return ServerError(text, path, log_error);
}

}  // namespace zelnory
