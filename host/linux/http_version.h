// The HTTP version the web view's network layer speaks.
#pragma once

namespace zelnory::linux_host {

// HTTP/1.1 only, to every server. Over TLS ttyd's server takes HTTP/2 and, asking for a
// login, answers 401 and then closes the connection without ending the stream; the network
// layer sends the retry with the login on that dead connection and the load fails with
// "Connection terminated unexpectedly". Over HTTP/1.1 the retry goes out on a connection of
// its own. A terminal page loads a handful of files, so HTTP/2's multiplexing buys nothing.
// Set before GTK starts any thread, and inherited by the engine's network process.
void SpeakHttp1Only();

}  // namespace zelnory::linux_host
