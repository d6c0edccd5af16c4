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

// Lives while a step of it is in flight: each holds it through a shared reference handed to the
// step's callback and taken back there; its sources go with it.
struct Pipe : std::enable_shared_from_this<Pipe> {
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
    bool closed = false;  // and they are closed
};

// A step's hold of the pipe, and the way it is on.
struct Step {
    std::shared_ptr<Pipe> pipe;
    PipeSide side = PipeSide::Up;
};

gpointer HoldFor(Pipe& pipe, PipeSide side) {
    return HandOver(Step{pipe.shared_from_this(), side});
}

// Closing a connection whose end left the relay's last bytes unread resets it: a plain close
// would queue its end behind those bytes, which that end may never take.
void ResetOnClose(GSocketConnection* connection) {
    const linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(g_socket_get_fd(g_socket_connection_get_socket(connection)), SOL_SOCKET, SO_LINGER,
               &abort, sizeof abort);
}

// After each event: once the machine has let go, the connections are closed; the record goes
// with the last step's hold, which is the one that asked for this.
void FinishIfFreed(Pipe& pipe) {
    if (!pipe.freed || pipe.closed) return;
    pipe.closed = true;
    if (pipe.reset_site) ResetOnClose(pipe.ends.site.tcp.Get());
    if (pipe.reset_page) ResetOnClose(pipe.ends.page_tcp.Get());
    g_socket_shutdown(g_socket_connection_get_socket(pipe.ends.page_tcp.Get()), TRUE, TRUE,
                      nullptr);
    CloseSiteConnection(pipe.ends.site);
    pipe.ends.page.Reset();
    pipe.ends.page_tcp.Reset();
    std::exchange(pipe.ended, {})();
}

Side& SideOf(Pipe& pipe, PipeSide side) {
    return side == PipeSide::Up ? pipe.up : pipe.down;
}

void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    const auto step = TakeBack<Step>(data);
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
    PipeReadDone(step->pipe->machine, step->side, read);
    FinishIfFreed(*step->pipe);
}

void OnWritten(GObject* source, GAsyncResult* result, gpointer data) {
    const auto step = TakeBack<Step>(data);
    const bool written =
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    PipeWriteDone(step->pipe->machine, step->side, written);
    FinishIfFreed(*step->pipe);
}

void OnDrained(GObject* source, GAsyncResult* result, gpointer data) {
    const auto step = TakeBack<Step>(data);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    PipeDrainDone(step->pipe->machine, step->side, got > 0);
    FinishIfFreed(*step->pipe);
}

// The sources are the pipe's own and go with it: they need no hold.
gboolean OnClosingDeadline(gpointer data) {
    auto& pipe = *static_cast<Pipe*>(data);
    SourceEnded(pipe.deadline);
    PipeClosingDeadlinePassed(pipe.machine);
    FinishIfFreed(pipe);
    return G_SOURCE_REMOVE;
}

gboolean OnLeftTooLong(gpointer data) {
    auto& side = *static_cast<Side*>(data);
    SourceEnded(side.left_timer);
    PipeLeftTooLong(side.pipe->machine, side.side);
    FinishIfFreed(*side.pipe);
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
                                          pipe->reads.Get(), OnRead, HoldFor(*pipe, which));
            },
        .write =
            [pipe](PipeSide which, std::span<const std::uint8_t> bytes) {
                auto& side = SideOf(*pipe, which);
                g_output_stream_write_all_async(side.to, bytes.data(), bytes.size(),
                                                G_PRIORITY_DEFAULT, pipe->writes.Get(), OnWritten,
                                                HoldFor(*pipe, which));
            },
        .drain =
            [pipe](PipeSide which, std::span<std::uint8_t> into) {
                auto& side = SideOf(*pipe, which);
                g_input_stream_read_async(side.from, into.data(), into.size(), G_PRIORITY_DEFAULT,
                                          pipe->writes.Get(), OnDrained, HoldFor(*pipe, which));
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
    // held by its steps from here on
    const auto held = std::make_shared<Pipe>();
    Pipe* pipe = held.get();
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
    FinishIfFreed(*pipe);
}

}  // namespace zelnory::linux_host
