// One connection to the login relay, from its arrival until it is the page end of a pipe or
// ends, as a state machine: the host turns each completion of its sockets into one of the
// events below and does what the machine asks through `RelayConnectionHost`. Every decision is
// here: which answer the page gets, the one retry with another realm's login, what each
// deadline ends, the per-site limit and what the relay counts. An event in a state that does
// not expect it does nothing, save letting go of what it brings.
//
//   AwaitingHello --hello--> Securing --shaken--> ReadingHead --head judged--> ReadingCookies
//   ReadingCookies --cookies--> DialingSite --site answered--> SiteAnswered
//   ReadingCookies, DialingSite --deadline--> AbandoningSite --cookies or site--> SiteAnswered
//   SiteAnswered --page watch stopped--> Answering (the upgrade or a refusal)
//   ReadingHead --refused--> Answering;  Answering --upgrade written--> Piped
//   Answering --refusal written--> Closing --closed--> Ended
//   any state but Piped --the page left, a failure, the deadline--> Ended
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/relay/held_logins.h"
#include "host/core/relay/relay_request.h"
#include "host/core/relay/upstream_handshake.h"
#include "host/core/relay/websocket_relay.h"

namespace zelnory {

// What the relay has open: connections to it (waiting or relayed), and relayed WebSockets by
// site (its serialized origin).
struct RelayBook {
    int connections = 0;
    std::map<std::string, int> relayed;
};

// A connection arrived: counted and taken, unless as many are open as the relay takes.
bool AdmitConnection(RelayBook& book);

// A relayed WebSocket of the site ended, and with it its connection to the relay.
void RelayedSocketEnded(RelayBook& book, const std::string& site);

enum class RelayConnectionState {
    AwaitingHello,   // arrived; the client has said nothing yet
    Securing,        // the TLS handshake
    ReadingHead,     // the request head
    ReadingCookies,  // the site's cookies, for the relay's handshake; the page watched
    DialingSite,     // the relay's handshake to the site; the page watched
    AbandoningSite,  // the deadline passed while the site was asked: its step is cancelled
    SiteAnswered,    // the outcome known; the page's watch being stopped
    Answering,       // the page's answer being written (the upgrade or a refusal)
    Closing,         // a refusal written: the TLS connection closing
    Piped,           // handed over to a pipe
    Ended,
};

// "awaiting hello", "securing", ...: for logs and tests.
std::string_view RelayConnectionStateText(RelayConnectionState state);

// The site's answer to the relay's handshake, as the host read it (or could not).
struct SiteOutcome {
    bool accepted = false;  // a 101 the relay takes: the host holds the site's connection
    UpstreamAnswer answer;  // whatever its status
    std::string error;      // why it was not accepted, for the log
};

struct RelayConnectionHost {
    std::function<void()> start_tls;      // the client said something: its TLS hello
    std::function<void()> read_head;      // more of the request head
    std::function<void()> watch_page;     // a read that ends if the page leaves (it sends nothing)
    std::function<void()> stop_watching;  // that read stopped: the site's outcome is known
    std::function<void(std::string_view address)> read_cookies;  // the site's, for that address
    std::function<void(const UpstreamHandshake& handshake)> dial_site;  // the host adds the key
    std::function<void()> abandon_site;  // the cookies' read or the dial cancelled
    std::function<void()> close_site;    // the site's accepted connection let go of, unused
    std::function<void(std::string_view bytes)> write_answer;
    std::function<void()> close_page;  // the TLS connection closed after a refusal
    // the upgrade written: the page's connection and the site's joined, frames of
    // permessage-deflate (RSV1 set) allowed when `extension_bits`
    std::function<void(bool extension_bits)> start_pipe;
    std::function<void()> end;  // every step stopped and the socket shut down
    std::function<void(unsigned seconds)> arm_deadline;  // replaces the one armed before
    std::function<void(std::string_view line)> log_warning;
    std::function<void(std::string_view line)> log_error;
    // the site refused the login held for its realm
    std::function<void(const WebOrigin& site, std::string_view realm)> login_refused;
    // the routes as they stand: a token for each site with an accepted login
    std::function<std::vector<RelayRoute>()> routes;
    // Sec-WebSocket-Accept for a key
    std::function<std::string(std::string_view key)> accept;
};

struct RelayConnection {
    RelayConnectionHost host;
    RelayBook* book = nullptr;
    const HeldLogins* logins = nullptr;
    std::string user_agent;
    RelayConnectionState state = RelayConnectionState::AwaitingHello;
    std::string received;  // the request head, as it arrives
    RelayRequest request;
    RelayDecision decision;
    WebOrigin target;
    std::string cookies;
    std::string authorization;  // the login on the site's handshake; wiped when it goes
    std::string realm;          // that login's realm
    bool other_realm_tried = false;
    bool site_held = false;    // the host holds the site's accepted connection for the page
    bool counted = true;       // counted in the book, not yet by a pipe
    bool upgrading = false;    // the answer being written is the upgrade
    int refusal_status = 502;  // the page's answer when the site's is no upgrade
    std::string answer;
    std::string extensions;  // what the site agreed to
};

// The connection arrived and was admitted: its handshake's deadline starts.
void RelayConnectionStarted(RelayConnection& connection);

// The client sent its first bytes: the TLS handshake begins.
void HelloArrived(RelayConnection& connection);

// No TLS connection could be made over it (`why` for the log).
void TlsUnavailable(RelayConnection& connection, std::string_view why);

void TlsShaken(RelayConnection& connection, bool shaken);

// Bytes of the request head; none when the page's connection ended or failed.
void HeadRead(RelayConnection& connection, std::string_view bytes);

// The site's cookies for the handshake (an error leaves none); nullopt when the read was
// cancelled.
void CookiesRead(RelayConnection& connection, std::optional<std::string> header);

void SiteAnswered(RelayConnection& connection, SiteOutcome outcome);

// The read watching the page ended: `stopped` when `stop_watching` ended it, else the page
// left or spoke out of turn.
void PageWatchEnded(RelayConnection& connection, bool stopped);

void AnswerWritten(RelayConnection& connection, bool written);

// The TLS connection closed after a refusal.
void PageClosed(RelayConnection& connection);

void DeadlinePassed(RelayConnection& connection);

// The host lets go of the connection (its last step in flight is done): what it still holds
// is released and its count given back.
void RelayConnectionGone(RelayConnection& connection);

}  // namespace zelnory
