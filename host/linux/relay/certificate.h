// The relay's own TLS certificate: self-signed for 127.0.0.1, made when the relay starts and
// held in memory only. Pages on https sites may only open wss:// on loopback, and the web view
// is told to accept exactly this certificate there.
#pragma once

#include <gio/gio.h>

#include "host/core/error.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {

// An ECDSA P-256 key and its certificate for the IP address 127.0.0.1.
Result<GObjectOwner<GTlsCertificate>> MakeRelayCertificate();

}  // namespace zelnory::linux_host
