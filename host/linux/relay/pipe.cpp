#include "host/linux/relay/pipe.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/core/relay/relay_limits.h"
#include "host/core/relay/websocket_frames.h"

namespace zelnory::linux_host {
namespace {

struct Pipe;

// One way through the pipe: read into the buffer, followed, written on, read again.
struct Direction {
    Pipe* pipe = nullptr;
    const char* name = "";  // for the log
    GInputStream* from = nullptr;
    GOutputStream* to = nullptr;
    FrameScan scan;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kRelayPipeBuffer);
    std::size_t held = 0;                 // bytes at the buffer's start not yet passed on
    std::size_t passing = 0;              // of them, those being written
    FrameFault fault = FrameFault::None;  // what follows the bytes being written
    bool busy = false;                    // a read or a write in flight
    bool broken = false;                  // a write failed: nothing more can go this way
    bool finished = false;
    bool drained = false;  // `from` said all it had to say (its end, or an error)
    SourceId left_watch;   // for `from`'s end hanging up
    SourceId left_timer;   // from its hanging up, for this way to reach its end
    std::optional<std::uint16_t> close_code;  // a close frame of the relay's own owed to `to`
    CloseFrame close;
};

struct Pipe {
    PipeEnds ends;
    ShellLog* log = nullptr;
    PipeEnded ended;
    GObjectOwner<GCancellable> reads{g_cancellable_new()};
    GObjectOwner<GCancellable> writes{
        g_cancellable_new()};  // only the closing deadline cancels them
    Direction up;              // the page's frames to the site
    Direction down;            // the site's frames to the page
    bool ending = false;
    bool lingering = false;
    SourceId deadline;
};

void Pump(Direction& way);
void Settle(Direction& way);

// Closing a connection whose end left the relay's last bytes unread resets it: a plain close
// would queue its end behind those bytes, which that end may never take.
void ResetOnClose(GSocketConnection* connection) {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(g_socket_get_fd(g_socket_connection_get_socket(connection)), SOL_SOCKET, SO_LINGER,
               &abort, sizeof abort);
}

void Free(Pipe* pipe) {
    if (pipe->up.broken) ResetOnClose(pipe->ends.site.tcp.Get());
    if (pipe->down.broken) ResetOnClose(pipe->ends.page_tcp.Get());
    g_socket_shutdown(g_socket_connection_get_socket(pipe->ends.page_tcp.Get()), TRUE, TRUE,
                      nullptr);
    CloseSiteConnection(pipe->ends.site);
    auto ended = std::move(pipe->ended);
    std::unique_ptr<Pipe>{pipe}.reset();  // and with it the page's connection and its sources
    ended();
}

void Drain(Direction& way);

void OnDrained(GObject* source, GAsyncResult* result, gpointer data) {
    auto& way = *static_cast<Direction*>(data);
    way.busy = false;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (got > 0) return Drain(way);
    way.drained = true;
    if (way.pipe->up.drained && way.pipe->down.drained) Free(way.pipe);
}

// What an end still sends once the relay said its last is read and dropped, until that end
// closes or the deadline: a socket closed with unread bytes is reset, and the reset would
// overtake the close frame on its way.
void Drain(Direction& way) {
    if (way.drained) return;
    way.busy = true;
    g_input_stream_read_async(way.from, way.buffer.data(), way.buffer.size(), G_PRIORITY_DEFAULT,
                              way.pipe->writes.Get(), OnDrained, &way);
}

// Both ways finished: each end is told there is no more (its socket half closed), and the pipe
// goes once both have closed theirs.
void MaybeLinger(Pipe* pipe) {
    for (const Direction* way : {&pipe->up, &pipe->down}) {
        if (!way->finished || way->busy) return;
    }
    if (pipe->lingering) return;
    pipe->lingering = true;
    g_socket_shutdown(g_socket_connection_get_socket(pipe->ends.page_tcp.Get()), FALSE, TRUE,
                      nullptr);
    g_socket_shutdown(g_socket_connection_get_socket(pipe->ends.site.tcp.Get()), FALSE, TRUE,
                      nullptr);
    if (pipe->up.drained && pipe->down.drained) return Free(pipe);
    Drain(pipe->up);
    Drain(pipe->down);
}

gboolean OnClosingDeadline(gpointer data) {
    auto* pipe = static_cast<Pipe*>(data);
    SourceEnded(pipe->deadline);
    // an end that reads nothing holds its last bytes no longer, nor one that never closes
    g_cancellable_cancel(pipe->writes.Get());
    return G_SOURCE_REMOVE;
}

// The pipe ends: no more is read; what is being written finishes (or the deadline ends it),
// then each way gets the relay's close frame if one is owed, and both connections go.
void BeginEnd(Pipe* pipe) {
    if (pipe->ending) return;
    pipe->ending = true;
    g_cancellable_cancel(pipe->reads.Get());
    pipe->deadline.Reset(g_timeout_add_seconds(kRelayClosingSeconds, OnClosingDeadline, pipe));
    for (Direction* way : {&pipe->up, &pipe->down}) {
        if (!way->busy) Settle(*way);
    }
}

void OnCloseWritten(GObject* source, GAsyncResult* result, gpointer data) {
    auto& way = *static_cast<Direction*>(data);
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    way.busy = false;
    way.finished = true;
    MaybeLinger(way.pipe);
}

// Once nothing is in flight this way after the pipe began to end.
void Settle(Direction& way) {
    if (way.finished) return;
    // a frame of the relay's own only between whole frames, and never after a close
    if (way.close_code && !way.broken && !way.scan.closed && way.scan.payload_left == 0) {
        std::uint8_t mask[4] = {};
        RandomBytes(mask, sizeof mask);
        // toward the site the relay speaks as a client: its frames are masked, as the page's are
        way.close = MakeCloseFrame(*way.close_code, way.scan.from_client, mask);
        way.close_code.reset();
        way.busy = true;
        g_output_stream_write_all_async(way.to, way.close.bytes, way.close.size, G_PRIORITY_DEFAULT,
                                        way.pipe->writes.Get(), OnCloseWritten, &way);
        return;
    }
    way.finished = true;
    MaybeLinger(way.pipe);
}

// A frame this way may not pass: both ends are told why, each between two of its frames.
void Fault(Direction& way) {
    Pipe* pipe = way.pipe;
    const bool too_big = way.fault == FrameFault::TooBig;
    const std::uint16_t code = too_big ? 1009 : 1002;
    LogError(*pipe->log, std::string{"WebSocket relay: closed a WebSocket: "} + way.name +
                             (too_big ? " sent a message over the limit" : " broke the protocol"));
    pipe->up.close_code = code;
    pipe->down.close_code = code;
    BeginEnd(pipe);
}

void OnWritten(GObject* source, GAsyncResult* result, gpointer data) {
    auto& way = *static_cast<Direction*>(data);
    way.busy = false;
    g_autoptr(GError) error = nullptr;
    const bool written =
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
    if (!written) {
        way.broken = true;
        if (way.pipe->ending) return Settle(way);
        return BeginEnd(way.pipe);  // settles this way too
    }
    std::memmove(way.buffer.data(), way.buffer.data() + way.passing, way.held - way.passing);
    way.held -= way.passing;
    way.passing = 0;
    if (way.pipe->ending) return Settle(way);
    if (way.fault != FrameFault::None) return Fault(way);
    Pump(way);
}

void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto& way = *static_cast<Direction*>(data);
    way.busy = false;
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    // that end left, or its connection failed (a read the relay cancelled says nothing of it)
    if (got == 0 || (got < 0 && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))) {
        way.drained = true;
    }
    if (way.pipe->ending) return Settle(way);
    if (got <= 0) return BeginEnd(way.pipe);
    way.held += static_cast<std::size_t>(got);
    Pump(way);
}

// Passes on what may pass of the buffer, or reads more when nothing may yet.
void Pump(Direction& way) {
    const auto scanned =
        ScanFrames(way.scan, std::span{way.buffer.data(), way.held}, kRelayMessageLimit);
    way.fault = scanned.fault;
    if (scanned.passable > 0) {
        way.passing = scanned.passable;
        way.busy = true;
        g_output_stream_write_all_async(way.to, way.buffer.data(), way.passing, G_PRIORITY_DEFAULT,
                                        way.pipe->writes.Get(), OnWritten, &way);
        return;
    }
    if (way.fault != FrameFault::None) return Fault(way);
    // What is left is the start of a frame header, a few bytes: the rest of the buffer is free.
    way.busy = true;
    g_input_stream_read_async(way.from, way.buffer.data() + way.held, way.buffer.size() - way.held,
                              G_PRIORITY_DEFAULT, way.pipe->reads.Get(), OnRead, &way);
}

gboolean OnLeftTooLong(gpointer data) {
    auto& way = *static_cast<Direction*>(data);
    SourceEnded(way.left_timer);
    BeginEnd(way.pipe);
    return G_SOURCE_REMOVE;
}

// An end hung up. What it sent before is still passed on, but while this way's writes wait on
// the other end, its reads (and so the end of its bytes) never come: a way that does not reach
// the end in time ends the pipe.
gboolean OnLeft(int, GIOCondition, gpointer data) {
    auto& way = *static_cast<Direction*>(data);
    SourceEnded(way.left_watch);
    if (!way.pipe->ending) {
        way.left_timer.Reset(g_timeout_add_seconds(kRelayClosingSeconds, OnLeftTooLong, &way));
    }
    return G_SOURCE_REMOVE;
}

// Watches the socket `way` reads from for its end hanging up (RDHUP: the end shut its sending
// side; HUP, ERR: the connection is gone), without reading anything of it.
void WatchForLeaving(Direction& way, GSocketConnection* from) {
    const auto hung_up = static_cast<GIOCondition>(POLLRDHUP | G_IO_HUP | G_IO_ERR);
    way.left_watch.Reset(g_unix_fd_add_full(G_PRIORITY_DEFAULT,
                                            g_socket_get_fd(g_socket_connection_get_socket(from)),
                                            hung_up, OnLeft, &way, nullptr));
}

}  // namespace

void StartRelayPipe(PipeEnds ends, ShellLog* log, PipeEnded ended) {
    // lives until both ways have ended: Free lets go of it
    auto* pipe = std::make_unique<Pipe>().release();
    pipe->ends = std::move(ends);
    pipe->log = log;
    pipe->ended = std::move(ended);
    const auto join = [&](Direction& way, const char* name, GIOStream* from, GIOStream* to,
                          bool from_page) {
        way.pipe = pipe;
        way.name = name;
        way.from = g_io_stream_get_input_stream(from);
        way.to = g_io_stream_get_output_stream(to);
        way.scan.from_client = from_page;
        way.scan.extension_bits = pipe->ends.extension_bits;
    };
    join(pipe->up, "the page", pipe->ends.page.Get(), pipe->ends.site.stream.Get(), true);
    join(pipe->down, "the site", pipe->ends.site.stream.Get(), pipe->ends.page.Get(), false);
    // the early bytes are fewer than an answer head's limit, far below a buffer
    const auto early = std::min(pipe->ends.early.size(), pipe->down.buffer.size());
    std::memcpy(pipe->down.buffer.data(), pipe->ends.early.data(), early);
    pipe->down.held = early;
    pipe->ends.early.clear();
    WatchForLeaving(pipe->up, pipe->ends.page_tcp.Get());
    WatchForLeaving(pipe->down, pipe->ends.site.tcp.Get());
    Pump(pipe->up);
    Pump(pipe->down);
}

}  // namespace zelnory::linux_host
