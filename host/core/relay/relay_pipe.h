// A relayed WebSocket once both handshakes are done, as a state machine: the page's connection
// and the site's joined. Bytes pass each way as they are (the page's masks and the frames of
// the extensions the two ends agreed on included). A way reads again only once its last bytes
// were written, so an end that does not read stops the other's flow instead of filling memory:
// the pipe holds one fixed buffer a way, whatever the ends do. Each frame is followed on its
// way; a message past the limit or a frame no peer may send ends both connections with the
// close code that says why (1009, 1002). Either end leaving ends the other.
//
// A way:  Reading <--> Writing;  once the pipe ends: (ClosingFrame) --> Finished --> Draining
// The pipe: Open --a way ends or faults--> Ending --both ways finished--> Lingering
//           Lingering --both ends closed (or the deadline)--> Ended
// The host carries out the reads, writes and shutdowns the machine asks for and turns each
// completion into one of the events below; an event in a state that does not expect it does
// nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/core/relay/websocket_frames.h"

namespace zelnory {

enum class PipeSide { Up, Down };  // up: the page's frames to the site; down: the site's

enum class PipeWayState {
    Idle,          // nothing in flight for a moment: about to pass bytes, read, or settle
    Reading,       // a read in flight
    Writing,       // what may pass of the buffer, being written on
    ClosingFrame,  // the relay's own close frame being written
    Finished,      // nothing more goes this way
    Draining,      // the pipe lingers: what the end still sends is read and dropped
};

enum class PipeState {
    Open,
    Ending,     // no more is read; what is being written finishes, then each way's close
    Lingering,  // both ways finished: each end told there is no more, until it closes
    Ended,
};

// "open", "ending", ...: for logs and tests.
std::string_view PipeStateText(PipeState state);

struct PipeWay {
    PipeWayState state = PipeWayState::Reading;
    FrameScan scan;
    std::vector<std::uint8_t> buffer;
    std::size_t held = 0;                 // bytes at the buffer's start not yet passed on
    std::size_t passing = 0;              // of them, those being written
    FrameFault fault = FrameFault::None;  // what follows the bytes being written
    bool broken = false;                  // a write failed: nothing more can go this way
    bool drained = false;  // its source said all it had to say (its end, or an error)
    std::optional<std::uint16_t> close_code;  // a close frame of the relay's own owed to its end
    CloseFrame close;
};

struct RelayPipeHost {
    std::function<void(PipeSide side, std::span<std::uint8_t> into)> read;
    std::function<void(PipeSide side, std::span<const std::uint8_t> bytes)> write;
    std::function<void(PipeSide side, std::span<std::uint8_t> into)> drain;  // read, dropped
    std::function<void()> cancel_reads;   // the ways' reads, not their writes or drains
    std::function<void()> cancel_writes;  // the writes and drains still in flight
    std::function<void()> shut_sending;   // both sockets' sending sides shut down
    std::function<void(unsigned seconds)> arm_closing_deadline;
    std::function<void(PipeSide side, unsigned seconds)> arm_left_timer;
    std::function<std::array<std::uint8_t, 4>()> mask;  // fresh random bytes
    std::function<void(std::string_view line)> log_error;
    // Both ends closed: the connections are let go of, and one whose end left the relay's last
    // bytes unread (a way broken toward it) is reset rather than closed.
    std::function<void(bool reset_page, bool reset_site)> free;
};

struct RelayPipe {
    RelayPipeHost host;
    PipeState state = PipeState::Open;
    PipeWay up;    // reads the page, writes the site
    PipeWay down;  // reads the site, writes the page
};

PipeWay& WayOf(RelayPipe& pipe, PipeSide side);

// Both ends joined: the site's bytes that came with its answer head are the first of its way.
// `buffer` bytes a way; `extension_bits` when the ends agreed on permessage-deflate.
void PipeStarted(RelayPipe& pipe, std::span<const std::uint8_t> early, bool extension_bits,
                 std::size_t buffer);

// A way's read: bytes (some), its end (none), or cancelled by the pipe.
struct PipeRead {
    enum Kind { Bytes, End, Failed, Cancelled } kind = Bytes;
    std::size_t count = 0;
};
void PipeReadDone(RelayPipe& pipe, PipeSide side, PipeRead read);
void PipeWriteDone(RelayPipe& pipe, PipeSide side, bool written);
void PipeCloseFrameWritten(RelayPipe& pipe, PipeSide side);
// A drain read: `more` when it read something.
void PipeDrainDone(RelayPipe& pipe, PipeSide side, bool more);
// The end the way reads from hung up (its socket said so, nothing read of it).
void PipePeerLeft(RelayPipe& pipe, PipeSide side);
// The way did not reach that end in time.
void PipeLeftTooLong(RelayPipe& pipe, PipeSide side);
void PipeClosingDeadlinePassed(RelayPipe& pipe);

}  // namespace zelnory
