// ScanFrames over arbitrary bytes, as the relay feeds it: whole, and in pieces with what was
// not passable offered again. However the bytes arrive, the same bytes pass and the same fault
// stops them; what is held back is never more than a frame header; no message passes the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/core/relay/websocket_frames.h"
#include "tests/fuzz/fuzz_check.h"

using namespace zelnory;

namespace {

struct Outcome {
    std::size_t passed = 0;
    FrameFault fault = FrameFault::None;
};

Outcome Feed(FrameScan scan, std::span<const std::uint8_t> stream, std::size_t piece,
             std::uint64_t limit) {
    Outcome outcome;
    std::size_t arrived = 0;
    while (arrived < stream.size()) {
        arrived = std::min(stream.size(), arrived + piece);
        const auto offered = stream.subspan(outcome.passed, arrived - outcome.passed);
        const auto result = ScanFrames(scan, offered, limit);
        FUZZ_CHECK(result.passable <= offered.size(), "%zu of %zu passable", result.passable,
                   offered.size());
        FUZZ_CHECK(scan.message_size <= limit, "a message of %llu passed a limit of %llu",
                   static_cast<unsigned long long>(scan.message_size),
                   static_cast<unsigned long long>(limit));
        outcome.passed += result.passable;
        if (result.fault != FrameFault::None) {
            outcome.fault = result.fault;
            return outcome;
        }
        // held back: only the start of a header (2 bytes, 8 of length, 4 of mask at most)
        FUZZ_CHECK(offered.size() - result.passable < 14, "%zu bytes held back",
                   offered.size() - result.passable);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const FrameScan scan{.from_client = (data[0] & 1) != 0, .extension_bits = (data[0] & 2) != 0};
    const std::size_t piece = 1 + ((data[0] >> 2) & 15);
    const std::uint64_t limit = std::uint64_t{1} << (data[1] & 63);
    const std::span<const std::uint8_t> stream{data + 2, size - 2};
    const auto whole = Feed(scan, stream, stream.size() + 1, limit);
    const auto pieces = Feed(scan, stream, piece, limit);
    FUZZ_CHECK(whole.passed == pieces.passed && whole.fault == pieces.fault,
               "whole: %zu passed, fault %d; in pieces of %zu: %zu passed, fault %d", whole.passed,
               static_cast<int>(whole.fault), piece, pieces.passed, static_cast<int>(pieces.fault));
    return 0;
}
