// One direction of a relayed WebSocket, followed frame by frame as its bytes pass through,
// without copying a payload: where each frame starts, whether it keeps to the protocol, and
// how large the message it belongs to has grown. The relay passes the bytes on as they are
// (the client's masks and the extensions the two ends agreed on included) and ends the
// connection where this says a frame may not pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelnory {

struct FrameScan {
    bool from_client = false;        // a client's frames are masked, a server's never
    bool extension_bits = false;     // RSV1 is the agreed extension's (permessage-deflate)
    std::uint64_t payload_left = 0;  // of the frame being passed
    bool in_message = false;         // a fragmented data message is still open
    std::uint64_t message_size = 0;  // its payload so far
    bool closed = false;             // a close frame passed: nothing may follow
};

enum class FrameFault {
    None,
    TooBig,    // the message would pass the limit: close with 1009
    Protocol,  // a frame no peer may send: close with 1002
};

struct FrameScanResult {
    // The bytes that may pass now: whole frames and payload, never the start of a header whose
    // rest has not arrived (it is offered again with what follows). At a fault, the bytes
    // before the frame at fault.
    std::size_t passable = 0;
    FrameFault fault = FrameFault::None;
};

// Follows `bytes`, which continue the direction from where the last call's passable bytes
// ended. A fault is final: the scan is not fed again.
FrameScanResult ScanFrames(FrameScan& scan, std::span<const std::uint8_t> bytes,
                           std::uint64_t message_limit);

// A close frame with its code and no reason, as a server sends it (unmasked) or, with
// `mask`, as a client does.
struct CloseFrame {
    std::uint8_t bytes[8] = {};
    std::size_t size = 0;
};
CloseFrame MakeCloseFrame(std::uint16_t code, bool masked, const std::uint8_t (&mask)[4]);

}  // namespace zelnory
