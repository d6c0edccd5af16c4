#include "host/linux/relay/pipe.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "host/core/relay/relay_limits.h"
#include "host/core/relay/relay_pipe.h"

namespace zelnory::linux_host {
namespace {

struct Pipe;

// One way's streams and sources, and what its callbacks are given.
struct Side {
    Pipe* pipe = nullptr;
    PipeSide side = PipeSide::Up;
    GInputStream* from = nullptr;
    GOutputStream* to = nullptr;
    SourceId left_watch;  // for `from`'s end hanging up
    SourceId left_timer;  // from its hanging up, for this way to reach its end
};

struct Pipe {
    PipeEnds ends;
    ShellLog* log = nullptr;
    PipeEnded ended;
    GObjectOwner<GCancellable> reads{g_cancellable_new()};
    GObjectOwner<GCancellable> writes{
        g_cancellable_new()};  // only the closing deadline cancels them
    Side up;
    Side down;
    SourceId deadline;
    RelayPipe machine;
    bool freed = false;  // the machine let go of both connections
    bool reset_page = false;
    bool reset_site = false;
};

// Closing a connection whose end left the relay's last bytes unread resets it: a plain close
// would queue its end behind those bytes, which that end may never take.
void ResetOnClose(GSocketConnection* connection) {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(g_socket_get_fd(g_socket_connection_get_socket(connection)), SOL_SOCKET, SO_LINGER,
               &abort, sizeof abort);
}

// After each event: once the machine has let go, the connections go, and the record with them.
void FinishIfFreed(Pipe* pipe) {
    if (!pipe->freed) return;
    if (pipe->reset_site) ResetOnClose(pipe->ends.site.tcp.Get());
    if (pipe->reset_page) ResetOnClose(pipe->ends.page_tcp.Get());
    g_socket_shutdown(g_socket_connection_get_socket(pipe->ends.page_tcp.Get()), TRUE, TRUE,
                      nullptr);
    CloseSiteConnection(pipe->ends.site);
    auto ended = std::move(pipe->ended);
    std::unique_ptr<Pipe>{pipe}.reset();  // and with it the page's connection and its sources
    ended();
}

Side& SideOf(Pipe& pipe, PipeSide side) {
    return side == PipeSide::Up ? pipe.up : pipe.down;
}

void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto& side = *static_cast<Side*>(data);
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    PipeRead read{.kind = PipeRead::Bytes, .count = 0};
    if (got > 0) {
        read.count = static_cast<std::size_t>(got);
    } else if (got == 0) {
        read.kind = PipeRead::End;
    } else {
        read.kind = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? PipeRead::Cancelled
                                                                             : PipeRead::Failed;
    }
    Pipe* pipe = side.pipe;
    PipeReadDone(pipe->machine, side.side, read);
    FinishIfFreed(pipe);
}

void OnWritten(GObject* source, GAsyncResult* result, gpointer data) {
    auto& side = *static_cast<Side*>(data);
    const bool written =
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    Pipe* pipe = side.pipe;
    PipeWriteDone(pipe->machine, side.side, written);
    FinishIfFreed(pipe);
}

void OnDrained(GObject* source, GAsyncResult* result, gpointer data) {
    auto& side = *static_cast<Side*>(data);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    Pipe* pipe = side.pipe;
    PipeDrainDone(pipe->machine, side.side, got > 0);
    FinishIfFreed(pipe);
}

gboolean OnClosingDeadline(gpointer data) {
    auto* pipe = static_cast<Pipe*>(data);
    SourceEnded(pipe->deadline);
    PipeClosingDeadlinePassed(pipe->machine);
    FinishIfFreed(pipe);
    return G_SOURCE_REMOVE;
}

gboolean OnLeftTooLong(gpointer data) {
    auto& side = *static_cast<Side*>(data);
    SourceEnded(side.left_timer);
    Pipe* pipe = side.pipe;
    PipeLeftTooLong(pipe->machine, side.side);
    FinishIfFreed(pipe);
    return G_SOURCE_REMOVE;
}

gboolean OnLeft(int, GIOCondition, gpointer data) {
    auto& side = *static_cast<Side*>(data);
    SourceEnded(side.left_watch);
    PipePeerLeft(side.pipe->machine, side.side);
    return G_SOURCE_REMOVE;
}

// Watches the socket `side` reads from for its end hanging up (RDHUP: the end shut its sending
// side; HUP, ERR: the connection is gone), without reading anything of it.
void WatchForLeaving(Side& side, GSocketConnection* from) {
    const auto hung_up = static_cast<GIOCondition>(POLLRDHUP | G_IO_HUP | G_IO_ERR);
    side.left_watch.Reset(g_unix_fd_add_full(G_PRIORITY_DEFAULT,
                                             g_socket_get_fd(g_socket_connection_get_socket(from)),
                                             hung_up, OnLeft, &side, nullptr));
}

// The machine's requests, carried out on the two connections.
RelayPipeHost PipeHost(Pipe* pipe) {
    return {
        .read =
            [pipe](PipeSide which, std::span<std::uint8_t> into) {
                auto& side = SideOf(*pipe, which);
                g_input_stream_read_async(side.from, into.data(), into.size(), G_PRIORITY_DEFAULT,
                                          pipe->reads.Get(), OnRead, &side);
            },
        .write =
            [pipe](PipeSide which, std::span<const std::uint8_t> bytes) {
                auto& side = SideOf(*pipe, which);
                g_output_stream_write_all_async(side.to, bytes.data(), bytes.size(),
                                                G_PRIORITY_DEFAULT, pipe->writes.Get(), OnWritten,
                                                &side);
            },
        .drain =
            [pipe](PipeSide which, std::span<std::uint8_t> into) {
                auto& side = SideOf(*pipe, which);
                g_input_stream_read_async(side.from, into.data(), into.size(), G_PRIORITY_DEFAULT,
                                          pipe->writes.Get(), OnDrained, &side);
            },
        .cancel_reads = [pipe] { g_cancellable_cancel(pipe->reads.Get()); },
        .cancel_writes = [pipe] { g_cancellable_cancel(pipe->writes.Get()); },
        .shut_sending =
            [pipe] {
                g_socket_shutdown(g_socket_connection_get_socket(pipe->ends.page_tcp.Get()), FALSE,
                                  TRUE, nullptr);
                g_socket_shutdown(g_socket_connection_get_socket(pipe->ends.site.tcp.Get()), FALSE,
                                  TRUE, nullptr);
            },
        .arm_closing_deadline =
            [pipe](unsigned seconds) {
                pipe->deadline.Reset(g_timeout_add_seconds(seconds, OnClosingDeadline, pipe));
            },
        .arm_left_timer =
            [pipe](PipeSide which, unsigned seconds) {
                auto& side = SideOf(*pipe, which);
                side.left_timer.Reset(g_timeout_add_seconds(seconds, OnLeftTooLong, &side));
            },
        .mask =
            [] {
                std::array<std::uint8_t, 4> mask{};
                RandomBytes(mask.data(), mask.size());
                return mask;
            },
        .log_error = [pipe](std::string_view line) { LogError(*pipe->log, line); },
        .free =
            [pipe](bool reset_page, bool reset_site) {
                pipe->freed = true;
                pipe->reset_page = reset_page;
                pipe->reset_site = reset_site;
            },
    };
}

}  // namespace

void StartRelayPipe(PipeEnds ends, ShellLog* log, PipeEnded ended) {
    // lives until the machine lets go of both connections: FinishIfFreed frees it
    auto* pipe = std::make_unique<Pipe>().release();
    pipe->ends = std::move(ends);
    pipe->log = log;
    pipe->ended = std::move(ended);
    const auto join = [&](Side& side, PipeSide which, GIOStream* from, GIOStream* to) {
        side.pipe = pipe;
        side.side = which;
        side.from = g_io_stream_get_input_stream(from);
        side.to = g_io_stream_get_output_stream(to);
    };
    join(pipe->up, PipeSide::Up, pipe->ends.page.Get(), pipe->ends.site.stream.Get());
    join(pipe->down, PipeSide::Down, pipe->ends.site.stream.Get(), pipe->ends.page.Get());
    pipe->machine.host = PipeHost(pipe);
    WatchForLeaving(pipe->up, pipe->ends.page_tcp.Get());
    WatchForLeaving(pipe->down, pipe->ends.site.tcp.Get());
    const std::string early = std::move(pipe->ends.early);
    PipeStarted(pipe->machine,
                std::span{reinterpret_cast<const std::uint8_t*>(early.data()), early.size()},
                pipe->ends.extension_bits, kRelayPipeBuffer);
    FinishIfFreed(pipe);
}

}  // namespace zelnory::linux_host
