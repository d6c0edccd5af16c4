// ParseRuntimeVersion over arbitrary text: a parsed version prints to a text that parses
// back to the same version, and the ordering agrees with itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/windows/runtime_version.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

// Compares field by field instead of calling CompareRuntimeVersions, which is itself being tested
// here.
bool Same(const RuntimeVersion& a, const RuntimeVersion& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.build == b.build &&
           a.channel == b.channel;
}

}  // namespace

// The first text decides the run: if it does not parse, the refusal is checked and the second is
// never looked at. The ordering is checked when both parse.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // two versions from one input, split at the first newline, to check the ordering too
    const auto newline = input.find('\n');
    const auto first_text = input.substr(0, newline);
    const auto second_text =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    const auto first = ParseRuntimeVersion(first_text);
    if (!first) {
        // The message must quote the input unchanged, whatever bytes it holds.
        FUZZ_CHECK(
            first.error().message == "invalid runtime version \"" + std::string(first_text) + "\"",
            "error text: %s", first.error().message.c_str());
        FUZZ_CHECK(!RuntimeAtLeast(first_text, kRuntimeDiscoveryFloor), "unparsable but at least");
        return 0;
    }
    // The printed text may differ from the input, so the versions are compared here and not the
    // texts. The second printing, though, must match the first exactly.
    const auto printed = RuntimeVersionText(*first);
    const auto reparsed = ParseRuntimeVersion(printed);
    FUZZ_CHECK(reparsed, "printed \"%s\" does not parse", printed.c_str());
    FUZZ_CHECK(Same(*first, *reparsed), "\"%s\" -> \"%s\" does not round-trip",
               std::string(first_text).c_str(), printed.c_str());
    FUZZ_CHECK(RuntimeVersionText(*reparsed) == printed, "printing is not stable");
    FUZZ_CHECK(CompareRuntimeVersions(*first, *first) == 0, "not equal to itself");

    const auto second = ParseRuntimeVersion(second_text);
    if (second) {
        const int forward = CompareRuntimeVersions(*first, *second);
        const int backward = CompareRuntimeVersions(*second, *first);
        // The sizes must match as well as the signs: a result of 2 one way and -1 the other would
        // fail.
        FUZZ_CHECK(forward == -backward, "ordering not antisymmetric: %d %d", forward, backward);
        // This call passes one parsed version and one text, while the call above passes two texts.
        FUZZ_CHECK((forward >= 0) == RuntimeAtLeast(*first, RuntimeVersionText(*second)),
                   "RuntimeAtLeast disagrees with the ordering");
    }
    return 0;
}
