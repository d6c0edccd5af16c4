// What the login relay holds at most, for whatever a page, a local process or a site does:
// every connection, every wait and every message has its bound.
#pragma once

#include <cstddef>

namespace zelnory {

// Connections open to the relay at once, waiting or relayed; beyond, one is closed on arrival.
inline constexpr int kRelayConnectionLimit = 64;
// Connections the system queues for the relay before it takes them: room for a burst past the
// limit, so that the ones past it are closed at once rather than kept waiting on retries.
inline constexpr int kRelayListenBacklog = 2 * kRelayConnectionLimit;
// Relayed WebSockets to one site at once (a terminal page opens one).
inline constexpr int kRelaySiteSocketLimit = 16;
// From a connection's arrival to its complete handshake: the TLS hello and the request head.
inline constexpr unsigned kRelayHandshakeSeconds = 10;
// For the site to answer the relay's own handshake.
inline constexpr unsigned kRelayUpstreamSeconds = 30;
// For a refusal to be written before its connection is dropped.
inline constexpr unsigned kRelayAnswerSeconds = 5;
// What a relayed WebSocket holds of its traffic: one buffer each way, whatever the ends send.
inline constexpr std::size_t kRelayPipeBuffer = std::size_t{64} * 1024;
// For the last bytes and the relay's own close frames to be written once a relayed WebSocket
// ends, before both connections are dropped.
inline constexpr unsigned kRelayClosingSeconds = 5;
// The largest message passed either way (as sent: compressed, if the ends agreed to); ttyd's
// own frames are far smaller.
inline constexpr std::size_t kRelayMessageLimit = std::size_t{16} * 1024 * 1024;

}  // namespace zelnory
