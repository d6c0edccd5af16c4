#include "host/core/relay/websocket_frames.h"

namespace zelnory {
namespace {

constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;
constexpr std::uint64_t kControlPayloadLimit = 125;

bool IsKnownOpcode(std::uint8_t opcode) {
    return opcode == kContinuation || opcode == kText || opcode == kBinary || opcode == kClose ||
           opcode == kPing || opcode == kPong;
}

}  // namespace

FrameScanResult ScanFrames(FrameScan& scan, std::span<const std::uint8_t> bytes,
                           std::uint64_t message_limit) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (scan.payload_left > 0) {
            const auto rest = bytes.size() - at;
            const auto step =
                scan.payload_left < rest ? static_cast<std::size_t>(scan.payload_left) : rest;
            at += step;
            scan.payload_left -= step;
            continue;
        }
        const auto rest = bytes.size() - at;
        if (rest < 2) return {at, FrameFault::None};
        const std::uint8_t first = bytes[at];
        const std::uint8_t second = bytes[at + 1];
        const bool fin = (first & 0x80) != 0;
        const std::uint8_t reserved = first & (scan.extension_bits ? 0x30 : 0x70);
        const std::uint8_t opcode = first & 0x0F;
        const bool masked = (second & 0x80) != 0;
        const std::uint8_t short_length = second & 0x7F;
        const std::size_t length_bytes = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
        const std::size_t header = 2 + length_bytes + (masked ? 4 : 0);
        // judged on what is there: a fault in the first two bytes needs no more
        const bool control = (opcode & 0x08) != 0;
        if (scan.closed || reserved != 0 || !IsKnownOpcode(opcode) || masked != scan.from_client ||
            (control && (!fin || short_length > kControlPayloadLimit)) ||
            (opcode == kContinuation && !scan.in_message) ||
            ((opcode == kText || opcode == kBinary) && scan.in_message) ||
            (control && (first & 0x40) != 0)) {
            return {at, FrameFault::Protocol};
        }
        if (rest < header) return {at, FrameFault::None};
        std::uint64_t length = short_length;
        if (length_bytes > 0) {
            length = 0;
            for (std::size_t i = 0; i < length_bytes; ++i)
                length = (length << 8) | bytes[at + 2 + i];
            if ((length >> 63) != 0) return {at, FrameFault::Protocol};
        }
        if (!control) {
            const std::uint64_t before = opcode == kContinuation ? scan.message_size : 0;
            if (length > message_limit || before > message_limit - length) {
                return {at, FrameFault::TooBig};
            }
            scan.message_size = before + length;
            scan.in_message = !fin;
        } else if (opcode == kClose) {
            scan.closed = true;
        }
        scan.payload_left = length;
        at += header;
    }
    return {at, FrameFault::None};
}

CloseFrame MakeCloseFrame(std::uint16_t code, bool masked, const std::uint8_t (&mask)[4]) {
    CloseFrame frame;
    frame.bytes[0] = 0x80 | kClose;
    frame.bytes[1] = static_cast<std::uint8_t>(2 | (masked ? 0x80 : 0));
    std::size_t at = 2;
    if (masked) {
        for (const auto byte : mask)
            frame.bytes[at++] = byte;
    }
    const std::uint8_t body[2] = {static_cast<std::uint8_t>(code >> 8),
                                  static_cast<std::uint8_t>(code & 0xFF)};
    for (std::size_t i = 0; i < 2; ++i)
        frame.bytes[at++] = masked ? static_cast<std::uint8_t>(body[i] ^ mask[i]) : body[i];
    frame.size = at;
    return frame;
}

}  // namespace zelnory
