// The page's request head as the relay reads it before anything else of the connection: a
// head it takes has a target path that starts with "/" and fields with no line end or NUL in
// them, so that nothing the page wrote can add a line to the site's handshake; every refusal
// is a well-formed answer whose reason for the log is one line, and the head's length never
// passes what was received.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/relay/relay_request.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view{"\r\n\0", 3}) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received{reinterpret_cast<const char*>(data), size};
    if (const auto length = RequestHeadLength(received)) {
        FUZZ_CHECK(*length <= received.size(), "a head longer than what came");
        FUZZ_CHECK(received.substr(0, *length).ends_with("\r\n\r\n"),
                   "a head that does not end with a blank line");
    }
    const auto request = ParseRelayRequest(received);
    if (!request) {
        const auto answer = RefusalAnswer(request.error().status);
        FUZZ_CHECK(answer.starts_with("HTTP/1.1 ") && answer.ends_with("\r\n\r\n"),
                   "a refusal that is no answer: %s", answer.c_str());
        FUZZ_CHECK(!HasLineBreakOrNul(request.error().why), "a log reason of more than a line");
        return 0;
    }
    FUZZ_CHECK(request->path.starts_with("/"), "a target that is no path");
    FUZZ_CHECK(!HasLineBreakOrNul(request->path), "a path with a line end");
    if (request->query) FUZZ_CHECK(!HasLineBreakOrNul(*request->query), "a query with a line end");
    if (request->origin)
        FUZZ_CHECK(!HasLineBreakOrNul(*request->origin), "an Origin with a line end");
    FUZZ_CHECK(!HasLineBreakOrNul(request->key), "a key with a line end");
    FUZZ_CHECK(!HasLineBreakOrNul(request->extensions), "extensions with a line end");
    for (const auto& protocol : request->protocols) {
        FUZZ_CHECK(!protocol.empty() && !HasLineBreakOrNul(protocol), "a protocol with a line end");
    }
    return 0;
}
