#include "host/core/page_origin/file_answers.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "host/core/page_origin/byte_ranges.h"
#include "host/core/page_origin/content_type.h"
#include "host/core/page_origin/index_document.h"
#include "host/core/page_origin/page_scripts.h"
#include "host/core/text/hex.h"

namespace zelnory {
namespace {

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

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

PageOriginAnswer Unsatisfiable(std::size_t length) {
    DraftAnswer draft;
    SetDraftHeader(draft, "Accept-Ranges", "bytes");
    SetDraftHeader(draft, "Content-Range", "bytes */" + std::to_string(length));
    SetDraftHeader(draft, "Content-Length", "0");
    draft.status = 416;
    return FinishAnswer(std::move(draft));
}

PageOriginAnswer Multipart(std::string_view type, std::string_view data,
                           const std::vector<ByteRange>& ranges) {
    const auto boundary = PickBoundary(data);
    std::string body;
    for (const auto& range : ranges) {
        body += "--" + boundary + "\r\n";
        body += "Content-Type: ";
        body += type;
        body += "\r\n";
        body += "Content-Range: " + ContentRange(range, data.size()) + "\r\n\r\n";
        body += data.substr(range.first, range.Length());
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    DraftAnswer draft;
    SetDraftHeader(draft, "Accept-Ranges", "bytes");
    SetDraftHeader(draft, "Content-Type", "multipart/byteranges; boundary=" + boundary);
    SetDraftHeader(draft, "Content-Length", std::to_string(body.size()));
    draft.status = 206;
    WriteDraftBody(draft, std::move(body));
    return FinishAnswer(std::move(draft));
}

// One range of a file: its own two header texts in one block beside a hold on the file's
// answer, whose bytes the body and the type are views of. One allocation, no copy.
struct Slice {
    std::shared_ptr<const void> whole;
    std::array<char, 24> length{};  // 20 digits at most
    std::array<char, 72> range{};   // "bytes " and three numbers of 20 digits at most
    std::array<AnswerHeader, 4> headers{};
};

std::string_view WriteDecimal(std::span<char> text, std::size_t at, std::uint64_t value) {
    const auto end = std::to_chars(text.data() + at, text.data() + text.size(), value).ptr;
    return {text.data() + at, end};
}

PageOriginAnswer SliceOf(const PageOriginAnswer& whole, const ByteRange& range) {
    auto slice = std::make_shared<Slice>();
    slice->whole = whole.owner;
    const auto length = WriteDecimal(slice->length, 0, range.Length());

    std::span<char> text = slice->range;
    constexpr std::string_view kUnit = "bytes ";
    std::size_t at = kUnit.copy(text.data(), kUnit.size());
    at += WriteDecimal(text, at, range.first).size();
    text[at++] = '-';
    at += WriteDecimal(text, at, range.last).size();
    text[at++] = '/';
    at += WriteDecimal(text, at, whole.body.size()).size();

    // in name order, as every answer's headers
    slice->headers = {{
        {.name = "Accept-Ranges", .value = "bytes"},
        {.name = "Content-Length", .value = length},
        {.name = "Content-Range", .value = {text.data(), at}},
        {.name = "Content-Type", .value = AnswerHeaderValue(whole, "Content-Type").value_or("")},
    }};
    PageOriginAnswer answer{.status = 206,
                            .headers = slice->headers,
                            .body = whole.body.substr(range.first, range.Length()),
                            .owner = nullptr};
    answer.owner = std::move(slice);
    return answer;
}

}  // namespace

FileAnswers MakeFileAnswers(std::string_view tree_path, std::string_view data) {
    const auto type = ContentTypeFor(tree_path, data);
    DraftAnswer draft;
    SetDraftHeader(draft, "Accept-Ranges", "bytes");
    SetDraftHeader(draft, "Content-Type", type);
    SetDraftHeader(draft, "Content-Length", std::to_string(data.size()));
    draft.status = 200;
    WriteDraftBody(draft, std::string{data});

    FileAnswers answers;
    if (type.find("text/html") != std::string::npos) {
        auto document = InsertPageScripts(data, kBridgeScriptPath, kRuntimeScriptPath);
        DraftAnswer index = draft;
        SetDraftHeader(index, "Content-Type", std::string{kHtmlType});
        SetDraftHeader(index, "Content-Length", std::to_string(document.size()));
        WriteDraftBody(index, std::move(document));
        answers.document = FinishAnswer(std::move(index));
        answers.whole = FinishAnswer(std::move(draft));
    } else {
        answers.whole = FinishAnswer(std::move(draft));
        answers.document = answers.whole;
    }
    return answers;
}

PageOriginAnswer RangedFileAnswer(const FileAnswers& file, std::string_view range) {
    const auto& whole = file.whole;
    const auto selection = SelectByteRanges(range, whole.body.size());
    switch (selection.outcome) {
        case RangeOutcome::Ignore:
            break;
        case RangeOutcome::Unsatisfiable:
            return Unsatisfiable(whole.body.size());
        case RangeOutcome::Ranges:
            if (selection.ranges.size() == 1) return SliceOf(whole, selection.ranges.front());
            return Multipart(AnswerHeaderValue(whole, "Content-Type").value_or(""), whole.body,
                             selection.ranges);
    }
    return whole;
}

}  // namespace zelnory
