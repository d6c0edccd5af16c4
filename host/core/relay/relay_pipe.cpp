#include "host/core/relay/relay_pipe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/core/relay/relay_limits.h"

namespace zelnory {
namespace {

using Way = PipeWayState;

PipeSide SideOf(const RelayPipe& pipe, const PipeWay& way) {
    return &way == &pipe.up ? PipeSide::Up : PipeSide::Down;
}

void Pump(RelayPipe& pipe, PipeWay& way);
void Settle(RelayPipe& pipe, PipeWay& way);

void Free(RelayPipe& pipe) {
    pipe.state = PipeState::Ended;
    pipe.host.free(pipe.down.broken, pipe.up.broken);
}

// What an end still sends once the relay said its last is read and dropped, until that end
// closes or the deadline: a socket closed with unread bytes is reset, and the reset would
// overtake the close frame on its way.
void Drain(RelayPipe& pipe, PipeWay& way) {
    if (way.drained) return;
    way.state = Way::Draining;
    pipe.host.drain(SideOf(pipe, way), std::span{way.buffer});
}

// Both ways finished: each end is told there is no more (its socket half closed), and the pipe
// goes once both have closed theirs.
void MaybeLinger(RelayPipe& pipe) {
    if (pipe.up.state != Way::Finished || pipe.down.state != Way::Finished) return;
    if (pipe.state != PipeState::Ending) return;
    pipe.state = PipeState::Lingering;
    pipe.host.shut_sending();
    if (pipe.up.drained && pipe.down.drained) return Free(pipe);
    Drain(pipe, pipe.up);
    Drain(pipe, pipe.down);
}

// The pipe ends: no more is read; what is being written finishes (or the deadline ends it),
// then each way gets the relay's close frame if one is owed, and both connections go.
void BeginEnd(RelayPipe& pipe) {
    if (pipe.state != PipeState::Open) return;
    pipe.state = PipeState::Ending;
    pipe.host.cancel_reads();
    pipe.host.arm_closing_deadline(kRelayClosingSeconds);
    for (PipeWay* way : {&pipe.up, &pipe.down}) {
        if (way->state == Way::Idle) Settle(pipe, *way);
    }
}

// Once nothing is in flight this way after the pipe began to end.
void Settle(RelayPipe& pipe, PipeWay& way) {
    if (way.state == Way::Finished || way.state == Way::Draining) return;
    // a frame of the relay's own only between whole frames, and never after a close
    if (way.close_code && !way.broken && !way.scan.closed && way.scan.payload_left == 0) {
        const auto mask = pipe.host.mask();
        std::uint8_t bytes[4];
        std::copy(mask.begin(), mask.end(), bytes);
        // toward the site the relay speaks as a client: its frames are masked, as the page's are
        way.close = MakeCloseFrame(*way.close_code, way.scan.from_client, bytes);
        way.close_code.reset();
        way.state = Way::ClosingFrame;
        pipe.host.write(SideOf(pipe, way), std::span{way.close.bytes, way.close.size});
        return;
    }
    way.state = Way::Finished;
    MaybeLinger(pipe);
}

// A frame this way may not pass: both ends are told why, each between two of its frames.
void Fault(RelayPipe& pipe, PipeWay& way) {
    const bool too_big = way.fault == FrameFault::TooBig;
    const std::uint16_t code = too_big ? 1009 : 1002;
    pipe.host.log_error(std::string{"WebSocket relay: closed a WebSocket: "} +
                        (&way == &pipe.up ? "the page" : "the site") +
                        (too_big ? " sent a message over the limit" : " broke the protocol"));
    pipe.up.close_code = code;
    pipe.down.close_code = code;
    BeginEnd(pipe);
}

// Passes on what may pass of the buffer, or reads more when nothing may yet.
void Pump(RelayPipe& pipe, PipeWay& way) {
    const auto scanned =
        ScanFrames(way.scan, std::span{way.buffer.data(), way.held}, kRelayMessageLimit);
    way.fault = scanned.fault;
    if (scanned.passable > 0) {
        way.passing = scanned.passable;
        way.state = Way::Writing;
        pipe.host.write(SideOf(pipe, way), std::span{way.buffer.data(), way.passing});
        return;
    }
    if (way.fault != FrameFault::None) {
        way.state = Way::Idle;
        return Fault(pipe, way);
    }
    // What is left is the start of a frame header, a few bytes: the rest of the buffer is free.
    way.state = Way::Reading;
    pipe.host.read(SideOf(pipe, way), std::span{way.buffer}.subspan(way.held));
}

}  // namespace

std::string_view PipeStateText(PipeState state) {
    switch (state) {
        case PipeState::Open:
            return "open";
        case PipeState::Ending:
            return "ending";
        case PipeState::Lingering:
            return "lingering";
        case PipeState::Ended:
            return "ended";
    }
    return "unknown";
}

PipeWay& WayOf(RelayPipe& pipe, PipeSide side) {
    return side == PipeSide::Up ? pipe.up : pipe.down;
}

void PipeStarted(RelayPipe& pipe, std::span<const std::uint8_t> early, bool extension_bits,
                 std::size_t buffer) {
    pipe.state = PipeState::Open;
    for (PipeWay* way : {&pipe.up, &pipe.down}) {
        way->buffer.assign(buffer, 0);
        way->scan.from_client = way == &pipe.up;
        way->scan.extension_bits = extension_bits;
    }
    // the early bytes are fewer than an answer head's limit, far below a buffer
    const auto count = std::min(early.size(), pipe.down.buffer.size());
    std::copy_n(early.begin(), count, pipe.down.buffer.begin());
    pipe.down.held = count;
    Pump(pipe, pipe.up);
    Pump(pipe, pipe.down);
}

void PipeReadDone(RelayPipe& pipe, PipeSide side, PipeRead read) {
    auto& way = WayOf(pipe, side);
    if (way.state != Way::Reading) return;
    way.state = Way::Idle;
    // that end left, or its connection failed (a read the relay cancelled says nothing of it)
    if (read.kind == PipeRead::End || read.kind == PipeRead::Failed) way.drained = true;
    if (pipe.state != PipeState::Open) return Settle(pipe, way);
    if (read.kind != PipeRead::Bytes || read.count == 0) return BeginEnd(pipe);
    way.held += std::min(read.count, way.buffer.size() - way.held);
    Pump(pipe, way);
}

void PipeWriteDone(RelayPipe& pipe, PipeSide side, bool written) {
    auto& way = WayOf(pipe, side);
    if (way.state == Way::ClosingFrame) return PipeCloseFrameWritten(pipe, side);
    if (way.state != Way::Writing) return;
    way.state = Way::Idle;
    if (!written) {
        way.broken = true;
        if (pipe.state != PipeState::Open) return Settle(pipe, way);
        return BeginEnd(pipe);  // settles this way too
    }
    std::memmove(way.buffer.data(), way.buffer.data() + way.passing, way.held - way.passing);
    way.held -= way.passing;
    way.passing = 0;
    if (pipe.state != PipeState::Open) return Settle(pipe, way);
    if (way.fault != FrameFault::None) return Fault(pipe, way);
    Pump(pipe, way);
}

void PipeCloseFrameWritten(RelayPipe& pipe, PipeSide side) {
    auto& way = WayOf(pipe, side);
    if (way.state != Way::ClosingFrame) return;
    way.state = Way::Finished;
    MaybeLinger(pipe);
}

void PipeDrainDone(RelayPipe& pipe, PipeSide side, bool more) {
    auto& way = WayOf(pipe, side);
    if (way.state != Way::Draining) return;
    way.state = Way::Finished;
    if (more) return Drain(pipe, way);
    way.drained = true;
    if (pipe.up.drained && pipe.down.drained && pipe.up.state == Way::Finished &&
        pipe.down.state == Way::Finished) {
        Free(pipe);
    }
}

void PipePeerLeft(RelayPipe& pipe, PipeSide side) {
    // What it sent before is still passed on, but while this way's writes wait on the other
    // end, its reads (and so the end of its bytes) never come: a way that does not reach the
    // end in time ends the pipe.
    if (pipe.state == PipeState::Open) pipe.host.arm_left_timer(side, kRelayClosingSeconds);
}

void PipeLeftTooLong(RelayPipe& pipe, PipeSide) {
    BeginEnd(pipe);
}

void PipeClosingDeadlinePassed(RelayPipe& pipe) {
    // an end that reads nothing holds its last bytes no longer, nor one that never closes
    if (pipe.state == PipeState::Ending || pipe.state == PipeState::Lingering) {
        pipe.host.cancel_writes();
    }
}

}  // namespace zelnory
