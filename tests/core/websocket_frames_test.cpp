#include "host/core/relay/websocket_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelnory {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameShape {
    bool fin = true;
    std::uint8_t opcode = 1;
    std::uint64_t length = 0;
    bool masked = false;
    std::uint8_t rsv = 0;  // the bits 0x70 of the first byte
    bool with_payload = true;
};

// A frame's header and, unless told otherwise, its payload (bytes of 'p').
Bytes Frame(const FrameShape& shape) {
    Bytes frame{static_cast<std::uint8_t>((shape.fin ? 0x80 : 0) | shape.rsv | shape.opcode)};
    const std::uint8_t mask_bit = shape.masked ? 0x80 : 0;
    if (shape.length < 126) {
        frame.push_back(static_cast<std::uint8_t>(mask_bit | shape.length));
    } else if (shape.length <= 0xFFFF) {
        frame.push_back(mask_bit | 126);
        frame.push_back(static_cast<std::uint8_t>(shape.length >> 8));
        frame.push_back(static_cast<std::uint8_t>(shape.length));
    } else {
        frame.push_back(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(shape.length >> shift));
    }
    if (shape.masked) frame.insert(frame.end(), {1, 2, 3, 4});
    if (shape.with_payload) frame.insert(frame.end(), shape.length, 'p');
    return frame;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds `stream` in pieces of `piece` bytes as a relay would: what was not passable is offered
// again with the next piece. Returns the bytes passed and the fault met.
std::pair<std::size_t, FrameFault> Stream(FrameScan& scan, const Bytes& stream, std::size_t piece,
                                          std::uint64_t limit = 1 << 20) {
    std::size_t passed = 0;
    std::size_t arrived = 0;
    while (arrived < stream.size()) {
        arrived = std::min(stream.size(), arrived + piece);
        const auto result = ScanFrames(
            scan, std::span<const std::uint8_t>(stream).subspan(passed, arrived - passed), limit);
        passed += result.passable;
        if (result.fault != FrameFault::None) return {passed, result.fault};
    }
    return {passed, FrameFault::None};
}

TEST(ScanFrames, PassesWholeMessagesHoweverTheBytesArrive) {
    // a fragmented text message with a ping inside, a binary one of a 16-bit length, a pong
    // and one of a 64-bit length, then a close
    const Bytes stream = Join({
        Frame({.fin = false, .opcode = 1, .length = 5}),
        Frame({.opcode = 9, .length = 3}),
        Frame({.fin = false, .opcode = 0, .length = 200}),
        Frame({.opcode = 0, .length = 0}),
        Frame({.opcode = 2, .length = 300}),
        Frame({.opcode = 10, .length = 0}),
        Frame({.opcode = 2, .length = 70000}),
        Frame({.opcode = 8, .length = 2}),
    });
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        FrameScan scan;
        EXPECT_EQ(Stream(scan, stream, piece), std::make_pair(stream.size(), FrameFault::None))
            << "pieces of " << piece;
        EXPECT_TRUE(scan.closed);
        EXPECT_FALSE(scan.in_message);
    }
    // a client's frames, masked
    FrameScan client{.from_client = true};
    const Bytes masked = Join({Frame({.opcode = 1, .length = 130, .masked = true}),
                               Frame({.opcode = 8, .length = 2, .masked = true})});
    EXPECT_EQ(Stream(client, masked, 3), std::make_pair(masked.size(), FrameFault::None));
}

TEST(ScanFrames, StopsBeforeTheFirstFrameNoPeerMaySend) {
    struct Case {
        std::string name;
        Bytes bad;
        bool from_client = false;
        bool extension_bits = false;
        FrameFault fault = FrameFault::Protocol;
        std::size_t bad_frame_at = 0;  // where in `bad` the frame at fault starts
    };
    const Bytes text = Frame({.opcode = 1, .length = 4});
    const Case cases[] = {
        {"a masked frame from the server", Frame({.opcode = 1, .length = 4, .masked = true})},
        {"an unmasked frame from the client", Frame({.opcode = 1, .length = 4}), true},
        {"a reserved data opcode", Frame({.opcode = 3, .length = 1})},
        {"a reserved control opcode", Frame({.opcode = 0xB, .length = 1})},
        {"a fragmented control frame", Frame({.fin = false, .opcode = 9, .length = 1})},
        {"a control frame over 125 bytes", Frame({.opcode = 9, .length = 126})},
        {"a continuation of no message", Frame({.opcode = 0, .length = 1})},
        {"RSV1 with no extension agreed", Frame({.opcode = 1, .length = 1, .rsv = 0x40})},
        {"RSV2 even with one", Frame({.opcode = 1, .length = 1, .rsv = 0x20}), false, true},
        {"RSV1 on a control frame", Frame({.opcode = 9, .length = 1, .rsv = 0x40}), false, true},
        {"a length with its top bit set",
         Frame({.opcode = 2, .length = std::uint64_t{1} << 63, .with_payload = false})},
        {"a frame after the close", Join({Frame({.opcode = 8, .length = 0}), text}), false, false,
         FrameFault::Protocol, 2},
        {"a new message while one is open",
         Join({Frame({.fin = false, .opcode = 1, .length = 1}), text}), false, false,
         FrameFault::Protocol, 3},
        {"a frame past the limit", Frame({.opcode = 2, .length = 1001}), false, false,
         FrameFault::TooBig},
        {"a 64-bit length past the limit",
         Frame({.opcode = 2, .length = ~std::uint64_t{0} >> 1, .with_payload = false}), false,
         false, FrameFault::TooBig},
        {"fragments past the limit",
         Join({Frame({.fin = false, .opcode = 1, .length = 600}), Frame({.opcode = 9, .length = 1}),
               Frame({.fin = false, .opcode = 0, .length = 401}),
               Frame({.opcode = 0, .length = 1})}),
         false, false, FrameFault::TooBig, 604 + 3},
    };
    for (const auto& c : cases) {
        // what came before the bad frame passes; the bad frame does not, however it arrives
        const Bytes good = c.from_client ? Frame({.opcode = 2, .length = 10, .masked = true})
                                         : Frame({.opcode = 2, .length = 10});
        const Bytes stream = Join({good, c.bad, good});
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
            FrameScan scan{.from_client = c.from_client, .extension_bits = c.extension_bits};
            const auto [passed, fault] = Stream(scan, stream, piece, 1000);
            EXPECT_EQ(fault, c.fault) << c.name << ", pieces of " << piece;
            EXPECT_EQ(passed, good.size() + c.bad_frame_at) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(ScanFrames, AMessageWhoseFragmentsNeverEndStopsAtTheLimit) {
    FrameScan scan;
    const std::uint64_t limit = std::uint64_t{16} * 1024 * 1024;
    const Bytes fragment = Frame({.fin = false, .opcode = 0, .length = std::uint64_t{64} * 1024});
    ASSERT_EQ(Stream(scan, Frame({.fin = false, .opcode = 1, .length = std::uint64_t{64} * 1024}),
                     4096, limit)
                  .second,
              FrameFault::None);
    int fragments = 1;
    for (; fragments < 1000; ++fragments) {
        if (Stream(scan, fragment, 4096, limit).second != FrameFault::None) break;
    }
    EXPECT_EQ(fragments, 256);  // 256 fragments of 64 KiB are 16 MiB: the next one is refused
}

// The limit is the largest message that passes: one of exactly that size passes, whole or in
// fragments, and one byte more does not.
TEST(ScanFrames, AMessageOfExactlyTheLimitPassesAndOneByteMoreDoesNot) {
    const std::uint64_t limit = std::uint64_t{16} * 1024 * 1024;
    const auto scan = [&](const Bytes& stream) {
        FrameScan at_page;
        return ScanFrames(at_page, stream, limit).fault;
    };
    for (const std::uint8_t opcode : {1, 2}) {
        EXPECT_EQ(scan(Frame({.opcode = opcode, .length = limit, .with_payload = false})),
                  FrameFault::None);
        EXPECT_EQ(scan(Frame({.opcode = opcode, .length = limit + 1, .with_payload = false})),
                  FrameFault::TooBig);
    }
    const auto fragments = [&](std::uint64_t last) {
        return Join({Frame({.fin = false, .opcode = 2, .length = limit - 10}),
                     Frame({.fin = false, .opcode = 0, .length = 9}),
                     Frame({.opcode = 0, .length = last, .with_payload = false})});
    };
    EXPECT_EQ(scan(fragments(1)), FrameFault::None);
    EXPECT_EQ(scan(fragments(2)), FrameFault::TooBig);
}

TEST(MakeCloseFrame, CarriesItsCodeAsEachSideMustSendIt) {
    const std::uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    const auto server = MakeCloseFrame(1009, false, mask);
    EXPECT_EQ(Bytes(server.bytes, server.bytes + server.size), (Bytes{0x88, 0x02, 0x03, 0xF1}));
    const auto client = MakeCloseFrame(1002, true, mask);
    EXPECT_EQ(Bytes(client.bytes, client.bytes + client.size),
              (Bytes{0x88, 0x82, 0x11, 0x22, 0x33, 0x44, 0x03 ^ 0x11, 0xEA ^ 0x22}));
    // each is a frame the other side's scan passes
    FrameScan at_page;
    EXPECT_EQ(ScanFrames(at_page, {server.bytes, server.size}, 1000).passable, server.size);
    FrameScan at_site{.from_client = true};
    EXPECT_EQ(ScanFrames(at_site, {client.bytes, client.size}, 1000).passable, client.size);
}

}  // namespace
}  // namespace zelnory
