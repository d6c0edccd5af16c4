#include "host/core/page_origin.h"

#include <cstdint>

#include "host/core/ascii.h"
#include "host/core/byte_ranges.h"
#include "host/core/content_type.h"
#include "host/core/hex.h"
#include "host/core/index_document.h"
#include "host/core/page_scripts.h"
#include "host/core/url.h"

namespace zelnory {
namespace {

constexpr std::string_view kDirectoryWithoutSlash =
    "a directory has been requested without a trailing slash, please add a trailing slash to "
    "your request";
constexpr std::string_view kFileWithSlash =
    "a file has been requested with a trailing slash, please remove the trailing slash from "
    "your request";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kScriptType = "text/javascript; charset=utf-8";

struct PreparedRequest {
    std::string method;
    std::string path;  // percent-decoded
    HeaderMap headers;
};

const std::string* FirstValue(const HeaderMap& headers, const std::string& name) {
    const auto found = headers.find(name);
    if (found == headers.end() || found->second.empty()) return nullptr;
    return &found->second.front();
}

void SetHeader(DraftAnswer& writer, const std::string& name, std::string value) {
    writer.headers[name] = {std::move(value)};
}

void WriteStatus(DraftAnswer& writer, int status) {
    writer.status = status;
}

void WriteBody(DraftAnswer& writer, std::string body) {
    writer.body = std::move(body);
    writer.body_written = true;
}

DraftAnswer Status(int status) {
    DraftAnswer writer;
    WriteStatus(writer, status);
    return writer;
}

DraftAnswer ServerError(std::string_view text, std::string_view path,
                        const std::function<void(std::string_view)>& log_error) {
    DraftAnswer writer;
    SetHeader(writer, "Content-Type", "text/plain; charset=utf-8");
    SetHeader(writer, "X-Content-Type-Options", "nosniff");
    WriteStatus(writer, 500);
    WriteBody(writer, std::string{text} + "\n");
    if (log_error) {
        log_error("page origin: 500 for \"" + std::string{path} + "\": " + std::string{text});
    }
    return writer;
}

DraftAnswer Content(std::string_view type, std::string body) {
    DraftAnswer writer;
    SetHeader(writer, "Content-Type", std::string{type});
    SetHeader(writer, "Content-Length", std::to_string(body.size()));
    WriteStatus(writer, 200);
    WriteBody(writer, std::move(body));
    return writer;
}

// Leading "/" removed; empty and "." segments dropped, ".." takes the segment before it
// (never more than there is), so the result always stays inside the tree root.
std::string CleanTreePath(std::string_view path) {
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    std::string cleaned;
    for (const auto& segment : segments) {
        if (!cleaned.empty()) cleaned += '/';
        cleaned += segment;
    }
    return cleaned;
}

std::string JoinTreePath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string{name};
    if (name.empty()) return std::string{folder};
    return std::string{folder} + "/" + std::string{name};
}

std::string ContentRange(const ByteRange& range, std::size_t length) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
           std::to_string(length);
}

// A boundary that occurs nowhere in the file, so no part can end early.
std::string PickBoundary(std::string_view data) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : data.substr(0, 4096))
        hash = (hash ^ c) * 1099511628211ull;
    for (std::uint64_t attempt = 0;; ++attempt) {
        std::string text = "zelnory-" + HexDigits(hash + attempt * 0x9e3779b97f4a7c15ull, 16);
        if (data.find(text) == std::string_view::npos) return text;
    }
}

DraftAnswer FileContent(std::string_view tree_path, std::string_view data, const HeaderMap& headers,
                        bool honour_ranges) {
    const auto type = ContentTypeFor(tree_path, data);
    DraftAnswer writer;
    SetHeader(writer, "Accept-Ranges", "bytes");

    RangeSelection selection;
    const auto range_header = headers.find("Range");
    // two Range headers make no sense together; treat them as malformed and send it all
    if (honour_ranges && range_header != headers.end() && range_header->second.size() == 1) {
        selection = SelectByteRanges(range_header->second.front(), data.size());
    }

    switch (selection.outcome) {
        case RangeOutcome::Ignore:
            SetHeader(writer, "Content-Type", type);
            SetHeader(writer, "Content-Length", std::to_string(data.size()));
            WriteStatus(writer, 200);
            WriteBody(writer, std::string{data});
            break;
        case RangeOutcome::Unsatisfiable:
            SetHeader(writer, "Content-Range", "bytes */" + std::to_string(data.size()));
            SetHeader(writer, "Content-Length", "0");
            WriteStatus(writer, 416);
            break;
        case RangeOutcome::Ranges:
            if (selection.ranges.size() == 1) {
                const auto& range = selection.ranges.front();
                SetHeader(writer, "Content-Type", type);
                SetHeader(writer, "Content-Range", ContentRange(range, data.size()));
                SetHeader(writer, "Content-Length", std::to_string(range.Length()));
                WriteStatus(writer, 206);
                WriteBody(writer, std::string{data.substr(range.first, range.Length())});
            } else {
                const auto boundary = PickBoundary(data);
                std::string body;
                for (const auto& range : selection.ranges) {
                    body += "--" + boundary + "\r\n";
                    body += "Content-Type: " + type + "\r\n";
                    body += "Content-Range: " + ContentRange(range, data.size()) + "\r\n\r\n";
                    body += data.substr(range.first, range.Length());
                    body += "\r\n";
                }
                body += "--" + boundary + "--\r\n";
                SetHeader(writer, "Content-Type", "multipart/byteranges; boundary=" + boundary);
                SetHeader(writer, "Content-Length", std::to_string(body.size()));
                WriteStatus(writer, 206);
                WriteBody(writer, std::move(body));
            }
            break;
    }
    return writer;
}

DraftAnswer FileAnswer(const PageOriginHandler& handler, const PreparedRequest& request,
                       bool honour_ranges, const std::function<void(std::string_view)>& log_error) {
    // there is no handler behind the tree that could take another method
    if (!EqualsIgnoringAsciiCase(request.method, "GET")) return Status(405);

    const bool trailing_slash = request.path.ends_with('/');
    const auto tree_path = JoinTreePath(handler.root, CleanTreePath(request.path));
    const auto* entry = FindAssetEntry(*handler.tree, tree_path);
    if (!entry) return Status(404);

    if (entry->is_folder) {
        if (!trailing_slash) return ServerError(kDirectoryWithoutSlash, request.path, log_error);
        const auto index_path = JoinTreePath(tree_path, "index.html");
        const auto* index = FindAssetEntry(*handler.tree, index_path);
        if (!index || index->is_folder) return Status(404);
        return FileContent(index_path, index->data, request.headers, honour_ranges);
    }
    if (trailing_slash) return ServerError(kFileWithSlash, request.path, log_error);
    return FileContent(tree_path, entry->data, request.headers, honour_ranges);
}

DraftAnswer IndexAnswer(const PageOriginHandler& handler, const PreparedRequest& request,
                        const std::function<void(std::string_view)>& log_error) {
    // The served document is not the file's bytes, so ranges of the file would not fit it:
    // the index is always answered whole.
    auto file = FileAnswer(handler, request, /*honour_ranges=*/false, log_error);
    if (file.status == 404) return Content(kHtmlType, std::string{FallbackPage()});

    const auto* type = FirstValue(file.headers, "Content-Type");
    if (file.status != 200 || !type || type->find("text/html") == std::string::npos) {
        return file;
    }
    auto document = InsertPageScripts(file.body, kBridgeScriptPath, kRuntimeScriptPath);
    SetHeader(file, "Content-Type", std::string{kHtmlType});
    SetHeader(file, "Content-Length", std::to_string(document.size()));
    WriteBody(file, std::move(document));
    return file;
}

}  // namespace

Result<PageOriginHandler> BuildPageOriginHandler(const AssetTree& tree,
                                                 std::string_view bindings_json) {
    auto root = LocateTreeRoot(tree);
    if (!root) return std::unexpected(root.error());
    return PageOriginHandler{
        .tree = &tree,
        .root = std::move(*root),
        .runtime_script = BindingsLine(bindings_json) + std::string{RuntimeScript()},
    };
}

Result<bool> BelongsToPageOrigin(std::string_view url) {
    auto parsed = ParseUrl(url);
    if (!parsed) return std::unexpected(parsed.error());
    if (!EqualsIgnoringAsciiCase(parsed->scheme, "http") || !parsed->has_authority) return false;
    const auto host = parsed->has_port ? parsed->host + ":" + parsed->port : parsed->host;
    return host == kPageOriginHost;
}

PageOriginAnswer FinishAnswer(DraftAnswer written) {
    PageOriginAnswer answer;
    if (!written.status && !written.body_written) {
        answer.status = 501;
        return answer;
    }
    answer.status = written.status.value_or(200);
    if (answer.status == 304) answer.status = 500;
    answer.headers = std::move(written.headers);
    answer.body = std::move(written.body);
    return answer;
}

Result<PageOriginAnswer> AnswerPageOriginRequest(
    const PageOriginHandler& handler, const PageOriginRequest& request,
    const std::function<void(std::string_view)>& log_error) {
    auto url = ParseUrl(request.url);
    if (!url) return std::unexpected(url.error());
    auto path = PercentDecode(url->path);
    if (!path) return std::unexpected(path.error());

    PreparedRequest prepared{
        .method = request.method, .path = path->empty() ? "/" : std::move(*path), .headers = {}};
    for (const auto& [name, value] : request.headers) {
        auto canonical = CanonicalHeaderName(name);
        // conditional requests always get the full answer
        if (canonical == "If-Modified-Since" || canonical == "If-None-Match") continue;
        prepared.headers[std::move(canonical)].push_back(value);
    }

    DraftAnswer writer;
    const auto* upgrade = FirstValue(prepared.headers, "Upgrade");
    const bool get = prepared.method == "GET";
    if (upgrade && EqualsIgnoringAsciiCase(*upgrade, "websocket")) {
        writer = Status(501);
    } else if (get && prepared.path == kRuntimeScriptPath) {
        writer = Content(kScriptType, handler.runtime_script);
    } else if (get && prepared.path == kBridgeScriptPath) {
        writer = Content(kScriptType, std::string{BridgeScript()});
    } else if (get && (prepared.path.ends_with('/') || prepared.path.ends_with("/index.html"))) {
        writer = IndexAnswer(handler, prepared, log_error);
    } else {
        writer = FileAnswer(handler, prepared, /*honour_ranges=*/true, log_error);
    }
    return FinishAnswer(std::move(writer));
}

PageOriginAnswer ServerErrorAnswer(const PageOriginRequest& request, std::string_view text,
                                   const std::function<void(std::string_view)>& log_error) {
    // the path as the handler would have logged it; the whole address when it has none
    std::string path = request.url;
    if (auto url = ParseUrl(request.url)) {
        if (auto decoded = PercentDecode(url->path)) path = decoded->empty() ? "/" : *decoded;
    }
    return FinishAnswer(ServerError(text, path, log_error));
}

}  // namespace zelnory
