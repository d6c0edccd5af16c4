// The message policy over arbitrary source addresses: a message passes exactly when both
// addresses parse to the page origin itself (http, that host, no port), and
// the origin the policy reads is stable when read again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/page_origin/page_origin.h"
#include "host/core/run/logs.h"
#include "host/core/session/web_message_policy.h"
#include "host/core/text/url.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

// What "the page origin" means, read off the URL parser independently of the policy. A user
// part is no part of an origin: the document still comes from the page origin's host.
bool IsExactlyThePageOrigin(std::string_view source) {
    const auto url = ParseUrl(source);
    return url && AsciiLower(url->scheme) == "http" && url->has_authority &&
           url->host == kPageOriginHost && !url->has_port;
}

void CheckOrigin(std::string_view source) {
    const auto origin = MessageOrigin(source);
    if (!origin) {
        FUZZ_CHECK(!origin.error().message.empty(), "an error without words");
        return;
    }
    const auto again = MessageOrigin(*origin);
    FUZZ_CHECK(again && *again == *origin, "origin \"%s\" of \"%s\" reads back differently",
               origin->c_str(), std::string(source).c_str());
    FUZZ_CHECK((*origin == kPageOrigin) == IsExactlyThePageOrigin(source),
               "\"%s\" has origin \"%s\"", std::string(source).c_str(), origin->c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const auto top = input.substr(0, newline);
    const auto sender = newline == std::string_view::npos ? top : input.substr(newline + 1);
    CheckOrigin(top);
    CheckOrigin(sender);

    const std::vector<std::string> allowed{std::string(kPageOrigin)};
    const auto decision = DecideWebMessage(top, sender, allowed);
    const bool expected = IsExactlyThePageOrigin(top) && IsExactlyThePageOrigin(sender);
    FUZZ_CHECK(decision.allowed == expected, "top \"%s\", sender \"%s\": allowed=%d",
               std::string(top).c_str(), std::string(sender).c_str(), decision.allowed);
    FUZZ_CHECK(decision.allowed == decision.log_line.empty(), "log line \"%s\" with allowed=%d",
               decision.log_line.c_str(), decision.allowed);
    // the line quotes the source as sent; the log writes it as one entry all the same
    std::ostringstream written;
    ShellLog log = MakeShellLog(written, nullptr);
    LogError(log, decision.log_line);
    const auto entry = written.str();
    FUZZ_CHECK(entry.find('\n') == entry.size() - 1 && entry.find('\r') == std::string::npos,
               "a log entry that could forge another: \"%s\"", entry.c_str());
    return 0;
}
