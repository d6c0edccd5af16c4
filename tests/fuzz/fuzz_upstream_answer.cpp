// The site's answer to the relay's handshake, as the relay reads it and writes the page's 101
// from it. Whatever the site sends, what the page gets is a well-formed HTTP head: a status line
// and header lines of a token, ": " and a value, each ended by CR LF and nothing else, with no
// control character anywhere; the protocol is one the page offered, and the extensions read
// back to themselves and were all offered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/relay/relay_request.h"
#include "host/core/relay/upstream_handshake.h"
#include "host/core/relay/websocket_extensions.h"
#include "host/core/text/ascii.h"
#include "host/core/text/http_headers.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

constexpr std::string_view kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
const std::vector<std::string> kOfferedProtocols{"tty", "chat"};
constexpr std::string_view kOfferedExtensions =
    "permessage-deflate; client_max_window_bits, x-webkit-deflate-frame";

void CheckWellFormedHead(std::string_view head) {
    FUZZ_CHECK(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n"), "%.*s",
               static_cast<int>(head.size()), head.data());
    FUZZ_CHECK(head.ends_with("\r\n\r\n"), "no blank line at the end");
    std::string_view lines = head.substr(0, head.size() - 2);
    lines.remove_prefix(lines.find("\r\n") + 2);
    while (!lines.empty()) {
        const auto end = lines.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos, "a line without its CR LF");
        const auto line = lines.substr(0, end);
        lines.remove_prefix(end + 2);
        const auto colon = line.find(": ");
        FUZZ_CHECK(colon != std::string_view::npos, "a line without a header: %.*s",
                   static_cast<int>(line.size()), line.data());
        FUZZ_CHECK(IsHttpToken(line.substr(0, colon)), "a header name that is no token");
        FUZZ_CHECK(IsHttpFieldValue(line.substr(colon + 2)), "a value with a control character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view head{reinterpret_cast<const char*>(data), size};
    const auto answer = ParseUpstreamAnswer(head, kAccept, kOfferedProtocols, kOfferedExtensions);
    if (!answer || answer->status != 101) return 0;
    FUZZ_CHECK(answer->protocol.empty() || std::ranges::find(kOfferedProtocols, answer->protocol) !=
                                               kOfferedProtocols.end(),
               "a protocol the page did not offer");
    const auto agreed = ParseWebSocketExtensions(answer->extensions);
    FUZZ_CHECK(agreed.has_value(), "extensions that do not read back");
    FUZZ_CHECK(SerializeWebSocketExtensions(*agreed) == answer->extensions,
               "extensions written differently once read back");
    for (const auto& extension : *agreed) {
        const auto name = AsciiLower(extension.name);
        FUZZ_CHECK(name == "permessage-deflate" || name == "x-webkit-deflate-frame",
                   "an extension the page did not offer");
    }
    const auto page_answer =
        SwitchingProtocolsAnswer(kAccept, answer->protocol, answer->extensions);
    FUZZ_CHECK(page_answer.has_value(), "an accepted answer the page cannot be told");
    CheckWellFormedHead(*page_answer);
    return 0;
}
