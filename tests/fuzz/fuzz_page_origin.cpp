// The page-origin handler over arbitrary requests (method, address, headers with Range,
// Upgrade and the conditional ones) against the real embedded tree. Every answer must be one
// the web view can deliver as it stands: a known status, a Content-Length that is the body's,
// Content-Range parts that fit the file, a body no larger than the biggest file plus the
// framing, and nothing but the tree's own files and the shell's scripts served.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "host/core/page_origin/asset_tree.h"
#include "host/core/page_origin/byte_ranges.h"
#include "host/core/page_origin/page_origin.h"
#include "host/core/page_origin/page_scripts.h"
#include "host/core/run/logs.h"
#include "host/core/text/url.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

// What the runs share: the handler built from the embedded tree, and the size of the largest entry
// in that tree, from which the limit on an answer's body is worked out.
struct Fixture {
    PageOriginHandler handler;
    std::size_t largest_file = 0;
};

// The static local is built on the first call and kept for the rest of the process, so the tree is
// read into a handler once and later inputs reuse it. It is handed out as const because a run that
// changed it would make the next result depend on earlier inputs.
const Fixture& TheFixture() {
    static const Fixture fixture = [] {
        Fixture built;
        auto handler = BuildPageOriginHandler(EmbeddedAssetTree());
        // The next line dereferences the result, so a failed build has to be caught here, while
        // its error text is still at hand.
        FUZZ_CHECK(handler, "no handler: %s", handler.error().message.c_str());
        built.handler = std::move(*handler);
        for (const auto& entry : EmbeddedAssetTree().entries)
            built.largest_file = std::max(built.largest_file, entry.data.size());
        return built;
    }();
    return fixture;
}

// Returns a pointer into the answer's own header list, or null when the name is absent, so it must
// not be used after the answer is gone. Names are compared exactly, case included. The loop runs
// on after a match in order to count duplicates, since a header sent twice is a failure.
const std::string_view* Only(const PageOriginAnswer& answer, std::string_view name) {
    const std::string_view* found = nullptr;
    std::size_t values = 0;
    for (const auto& header : answer.headers) {
        if (header.name != name) continue;
        found = &header.value;
        ++values;
    }
    FUZZ_CHECK(values <= 1, "%zu values of %.*s", values, static_cast<int>(name.size()),
               name.data());
    return found;
}

// The request: the method on the first line, the address on the second (a path is taken on
// the page origin), then one "Name: value" header a line.
PageOriginRequest ReadRequest(std::string_view input) {
    // For example "GET\n/a\nRange: bytes=0-1" becomes method GET, the page origin followed by
    // "/a", and one header Range with the value "bytes=0-1".
    PageOriginRequest request;
    // Cuts one line off the front of the input. Without a newline the rest is the line and the
    // input becomes empty, which is what ends the header loop; further calls then give empty text,
    // so a request with no second line has an empty address.
    auto next_line = [&input] {
        const auto newline = input.find('\n');
        const auto line = input.substr(0, newline);
        input = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
        return line;
    };
    request.method = next_line();
    const auto target = next_line();
    // A target without a leading slash is passed on unchanged, so other hosts, other schemes and
    // text that is no address at all reach the handler too.
    request.url = target.starts_with('/') ? std::string(kPageOrigin) + std::string(target)
                                          : std::string(target);
    while (!input.empty()) {
        const auto line = next_line();
        const auto colon = line.find(':');
        // A line without a colon is skipped and the reading goes on, so one malformed line does
        // not hide the headers after it.
        if (colon == std::string_view::npos) continue;
        auto value = line.substr(colon + 1);
        // One space at most is removed. With two spaces after the colon the value keeps the
        // second, and the handler has to cope with it.
        if (value.starts_with(' ')) value.remove_prefix(1);
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    return request;
}

// The part must be the bytes of a file of the tree at the place its Content-Range names.
void CheckContentRange(std::string_view view, std::string_view part) {
    const std::string text{view};
    unsigned long long first = 0, last = 0, length = 0;
    int used = 0;
    // %n stores how many characters were matched and is not counted in the result, so 3 means that
    // the numbers were read. Comparing it with the text size refuses anything trailing: "bytes
    // 0-4/10" gives used = 12, its full length. If the match stops early, used stays 0.
    FUZZ_CHECK(
        std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%n", &first, &last, &length, &used) == 3 &&
            static_cast<std::size_t>(used) == text.size(),
        "Content-Range \"%s\"", text.c_str());
    // Both ends are inclusive, so 0-4/10 describes a part of 5 bytes. Testing first <= last
    // beforehand keeps the subtraction from wrapping, and it also means that an empty part can
    // never pass.
    FUZZ_CHECK(first <= last && last < length && last - first + 1 == part.size(),
               "Content-Range \"%s\" for a part of %zu bytes", text.c_str(), part.size());
    bool found = false;
    // The size is compared before the bytes are: since first is below length, an equal size means
    // that substr cannot be asked to start past the end and throw. A match in any entry will do;
    // the requested path is not considered.
    for (const auto& entry : EmbeddedAssetTree().entries) {
        found =
            found || (entry.data.size() == length && entry.data.substr(first, part.size()) == part);
    }
    FUZZ_CHECK(found, "a part of %zu bytes at %llu that no file holds", part.size(), first);
}

// Judges the body alone, by comparing it whole with what may be served, and does not ask which
// path was requested. Index documents differ from their file in the tree, so they are recognised
// by their exact type and by the runtime script's path in the text.
bool IsServedContent(const Fixture& fixture, const PageOriginAnswer& answer) {
    if (answer.body == fixture.handler.runtime_script || answer.body == BridgeScript() ||
        answer.body == FallbackPage()) {
        return true;
    }
    for (const auto& entry : EmbeddedAssetTree().entries) {
        if (!entry.is_folder && answer.body == entry.data) return true;
    }
    // an index document, with the two scripts put in
    const auto* type = Only(answer, "Content-Type");
    return type && *type == "text/html; charset=utf-8" &&
           answer.body.find(std::string(kRuntimeScriptPath)) != std::string::npos;
}

}  // namespace

// Each input is one request. The log is checked first, since it must hold for refusals as well; a
// refusal ends the run there. An answer then passes the rules common to all statuses before the
// switch applies those of its own status.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& fixture = TheFixture();
    const auto request = ReadRequest(std::string_view(reinterpret_cast<const char*>(data), size));

    // what the handler reports goes through the shell log as the hosts write it
    std::ostringstream written;
    ShellLog log = MakeShellLog(written, nullptr);
    // Counts the calls of the report callback. It is compared with the lines in the log and then
    // with the status.
    std::size_t logged = 0;
    const auto result =
        AnswerPageOriginRequest(fixture.handler, request, [&](std::string_view line) {
            FUZZ_CHECK(line.starts_with("page origin: 500"), "logged \"%.*s\"",
                       static_cast<int>(line.size()), line.data());
            LogError(log, line);
            ++logged;
        });
    const auto entries = written.str();
    // One report must make one line. A report holding "a\nb" that was written raw would give two
    // newlines for one call, and the counts would differ.
    FUZZ_CHECK(
        static_cast<std::size_t>(std::count(entries.begin(), entries.end(), '\n')) == logged &&
            entries.find('\r') == std::string::npos,
        "%zu reports made the log \"%s\"", logged, entries.c_str());
    if (!result) {
        // only an address that cannot be read is refused, and never silently
        const auto url = ParseUrl(request.url);
        FUZZ_CHECK(!url || !PercentDecode(url->path), "refused \"%s\": %s", request.url.c_str(),
                   result.error().message.c_str());
        FUZZ_CHECK(!result.error().message.empty(), "a refusal without words");
        return 0;
    }
    const auto& answer = *result;
    FUZZ_CHECK(answer.status == 200 || answer.status == 206 || answer.status == 404 ||
                   answer.status == 405 || answer.status == 416 || answer.status == 500 ||
                   answer.status == 501,
               "status %d", answer.status);
    // Works in both directions: a 500 comes with one report, and an answer with another status
    // comes with none.
    FUZZ_CHECK((answer.status == 500) == (logged == 1) && logged <= 1,
               "status %d with %zu log lines", answer.status, logged);

    if (const auto* length = Only(answer, "Content-Length")) {
        FUZZ_CHECK(*length == std::to_string(answer.body.size()),
                   "Content-Length %.*s for a body of %zu", static_cast<int>(length->size()),
                   length->data(), answer.body.size());
    }
    // the hosts add the headers in this order
    for (std::size_t i = 1; i < answer.headers.size(); ++i) {
        // Strictly less, so two headers with the same name fail here as well.
        FUZZ_CHECK(answer.headers[i - 1].name < answer.headers[i].name,
                   "headers out of name order");
    }
    // The allowance grows with the number of ranges because each part of a multipart body brings
    // its own delimiter and headers. The file size counts once, so overlapping ranges cannot
    // multiply the file.
    FUZZ_CHECK(answer.body.size() <= fixture.largest_file + 4096 + kMaxByteRanges * 256,
               "a body of %zu bytes", answer.body.size());

    // the first Upgrade header is the one that counts
    bool upgrade = false;
    // The loop stops at the first match even if its value is something else. With "Upgrade: h2c"
    // before "Upgrade: websocket" the flag stays false, and a POST is expected to get 405.
    for (const auto& [name, value] : request.headers) {
        if (EqualsIgnoringAsciiCase(name, "upgrade")) {
            upgrade = EqualsIgnoringAsciiCase(value, "websocket");
            break;
        }
    }
    // For other methods the status is fully determined, whatever the address. The comparison
    // ignores case, so "get" counts as GET.
    if (!EqualsIgnoringAsciiCase(request.method, "GET")) {
        FUZZ_CHECK(answer.status == (upgrade ? 501 : 405), "method \"%s\" got %d",
                   request.method.c_str(), answer.status);
    }

    switch (answer.status) {
        case 200:
            FUZZ_CHECK(IsServedContent(fixture, answer), "served %zu bytes of unknown content",
                       answer.body.size());
            break;
        case 206: {
            const auto* type = Only(answer, "Content-Type");
            FUZZ_CHECK(type, "206 without a type");
            // A single range is sent as the plain body with Content-Range among the answer's
            // headers; several ranges carry theirs inside the body.
            if (!type->starts_with("multipart/byteranges; boundary=")) {
                const auto* range = Only(answer, "Content-Range");
                FUZZ_CHECK(range, "206 without Content-Range");
                CheckContentRange(*range, answer.body);
                break;
            }
            // The prefix just tested contains the '=', so find cannot miss. Everything after it is
            // taken as the boundary, without unquoting.
            const auto boundary = std::string{type->substr(type->find('=') + 1)};
            const auto delimiter = "--" + boundary + "\r\n";
            FUZZ_CHECK(answer.body.ends_with("--" + boundary + "--\r\n"), "no closing delimiter");
            std::size_t parts = 0;
            // The closing delimiter has "--" where this one has a line break, so the search finds
            // the opening ones and parts is not one too high.
            for (auto at = answer.body.find(delimiter); at != std::string::npos;
                 at = answer.body.find(delimiter, at + 1)) {
                // A failed first search passes npos on as the start of the second, which then
                // fails too, so one check covers both. The value is read up to the blank line, so
                // Content-Range has to be the last header of its part; 15 is the length of
                // "Content-Range: ".
                const auto range_at = answer.body.find("Content-Range: ", at);
                const auto range_end = answer.body.find("\r\n\r\n", range_at);
                FUZZ_CHECK(range_at != std::string::npos && range_end != std::string::npos,
                           "a part without its headers");
                const auto part_start = range_end + 4;
                // The line break before a delimiter belongs to the framing and is left out of the
                // part. The text searched for stops at the boundary, so it matches both the next
                // delimiter and the closing one.
                const auto part_end = answer.body.find("\r\n--" + boundary, part_start);
                FUZZ_CHECK(part_end != std::string::npos, "a part without its end");
                CheckContentRange(answer.body.substr(range_at + 15, range_end - range_at - 15),
                                  answer.body.substr(part_start, part_end - part_start));
                ++parts;
            }
            // A multipart answer with one part fails: that case must use the single-range form
            // above.
            FUZZ_CHECK(parts >= 2 && parts <= kMaxByteRanges, "%zu parts", parts);
            break;
        }
        case 416: {
            const auto* range = Only(answer, "Content-Range");
            // The prefix is tested, not the length that follows it.
            FUZZ_CHECK(range && range->starts_with("bytes */"), "416 without bytes */<length>");
            FUZZ_CHECK(answer.body.empty(), "416 with a body");
            break;
        }
        case 404:
        case 405:
        case 501:
            FUZZ_CHECK(answer.body.empty() && answer.headers.empty(), "status %d with content",
                       answer.status);
            break;
        // This leaves 500, whose rule was the log line checked above.
        default:
            break;
    }
    return 0;
}
