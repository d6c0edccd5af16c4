// A relayed WebSocket once both handshakes are done: the page's connection and the site's,
// joined. Bytes pass each way as they are (the page's masks and the frames of the extensions
// the two ends agreed on included). A direction reads again only once its last bytes were
// written, so an end that does not read stops the other's flow instead of filling memory:
// the pipe holds one fixed buffer per direction, whatever the ends do. Each frame is followed
// on its way; a message past the limit or a frame no peer may send ends both connections with
// the close code that says why (1009, 1002). Either end leaving ends the other.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "host/core/run/logs.h"
#include "host/linux/relay/upstream.h"

namespace zelnory::linux_host {

struct PipeEnds {
    GObjectOwner<GSocketConnection> page_tcp;  // the page's connection to the relay
    GObjectOwner<GIOStream> page;              // TLS over it
    SiteConnection site;
    std::string early;            // the site's bytes that came with its answer head
    bool extension_bits = false;  // the ends agreed on permessage-deflate (RSV1 is its)
};

// Called once both connections are closed and let go.
using PipeEnded = std::function<void()>;

// Takes both connections over.
void StartRelayPipe(PipeEnds ends, ShellLog* log, PipeEnded ended);

}  // namespace zelnory::linux_host
