/*
 * Drives the relay's connection state machine with scripted host events and compares the requests
 * it makes, its final state and the counts in the RelayBook. Recorded stands in for the host: its
 * callbacks open no socket and start no timer but write each request down as a line of text, and
 * Run feeds the completions back in the order given. A deadline therefore passes only when a
 * Deadline event says so. Each run first admits the connection to the book, and the counts checked
 * at the end start from that admission.
 */
#include "host/core/relay/relay_connection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/relay/relay_limits.h"

namespace zelnory {
namespace {

const std::string kToken(64, 'a');
const WebOrigin kSite{"http", "127.0.0.1", 7681};
// kSite in its serialized form: the Origin a page must send, and the key under which the book
// counts the site's relayed WebSockets. It has to change together with kSite, or the good
// handshakes would be refused for their Origin.
constexpr std::string_view kSiteText = "http://127.0.0.1:7681";

// A browser's handshake to the relay for the site's /ws, from a page of `origin`.
std::string Head(std::string_view token = kToken, std::string_view origin = kSiteText) {
    // The token is the first path segment and is not passed on: the token followed by /ws?x=1 is
    // expected to be dialled as /ws?x=1. The blank line at the end completes the head, so a single
    // byte appended to it already counts as data after the handshake.
    return "GET /" + std::string{token} +
           "/ws?x=1 HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nUpgrade: websocket\r\n"
           "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: tty\r\n"
           "Origin: " +
           std::string{origin} + "\r\n\r\n";
}

// An event of the host, in the order the host would see its completions.
struct Event {
    // Each kind becomes one call in Run. Kinds that share a call differ in its argument: Head and
    // PageLeft both go to HeadRead, the second with no bytes.
    enum Kind {
        Hello,
        NoTls,
        Shaken,
        NotShaken,
        Head,
        PageLeft,  // the head's read ended with nothing
        Cookies,
        CookiesCancelled,
        Site,
        WatchStopped,
        WatchEnded,  // the page left while the site was asked
        Written,
        NotWritten,
        Closed,
        Deadline,
        Gone,
    } kind;
    std::string text = {};  // the head's bytes, the cookies
    SiteOutcome site = {};
};

Event HeadOf(std::string bytes) {
    return {.kind = Event::Head, .text = std::move(bytes)};
}
// The site's 101, with the subprotocol tty that the page's head offers. The extensions are what
// the site agreed to: with permessage-deflate the pipe is expected to start with its RSV1 flag
// set.
Event Accepted(std::string extensions = {}) {
    return {.kind = Event::Site,
            .site = {.accepted = true,
                     .answer = {.status = 101,
                                .protocol = "tty",
                                .extensions = std::move(extensions),
                                .challenge = {}},
                     .error = {}}};
}
// An ask that did not end in a WebSocket. Status 0 stands for a site that gave no HTTP answer, for
// which the page gets 502. The challenge matters with 401, where its realm picks the login for the
// retry.
Event Answered(int status, std::string challenge = {}) {
    return {.kind = Event::Site,
            .site = {.accepted = false,
                     .answer = {.status = status,
                                .protocol = {},
                                .extensions = {},
                                .challenge = std::move(challenge)},
                     .error = "the site answered " + std::to_string(status)}};
}

// A relay with one site whose logins for two realms are accepted (alice's for "main" last), a
// connection on it, and every request of the machine written down.
struct Recorded {
    // The connection refers to book and logins by pointer, so they are declared before it and
    // outlive it: members are destroyed in reverse order.
    RelayBook book;
    HeldLogins logins;
    std::vector<std::string> calls;
    RelayConnection connection;

    Recorded() {
        // the one accepted last goes on a handshake first
        GiveLogin(logins, kSite, "other", "bob", "hidden");
        // Accepting after each login, not once for both, fixes the order of acceptance: bob's
        // first, alice's last, so alice's goes on the first dial.
        AcceptLogins(logins, kSite);
        GiveLogin(logins, kSite, "main", "alice", "secret");
        AcceptLogins(logins, kSite);
        // The callbacks below that use note copy it, and with it the pointer to this Recorded. The
        // local itself is gone once the constructor returns, so capturing it by reference would
        // leave them dangling.
        const auto note = [this](std::string call) { calls.push_back(std::move(call)); };
        connection.book = &book;
        connection.logins = &logins;
        connection.user_agent = "agent";
        connection.host = {
            .start_tls = [=] { note("tls"); },
            .read_head = [=] { note("read head"); },
            .watch_page = [=] { note("watch page"); },
            .stop_watching = [=] { note("stop watching"); },
            .read_cookies =
                [=](std::string_view address) { note("cookies " + std::string{address}); },
            .dial_site =
                [=](const UpstreamHandshake& handshake) {
                    // The authorization is part of the line, so the expected calls show which
                    // login was sent: kAlice on the first dial, kBob on a retry. The outcome is
                    // not reported from here; it comes as a later Site event.
                    note("dial " + handshake.target + " " + handshake.authorization + " [" +
                         handshake.cookie + "]");
                },
            .abandon_site = [=] { note("abandon site"); },
            .close_site = [=] { note("close site"); },
            .write_answer =
                [=](std::string_view bytes) {
                    // Keeps only the status line, cut at the first CR, so the answer's other
                    // headers are not compared. Bytes without a CR would be kept whole, as substr
                    // takes npos to mean the rest.
                    note("write " + std::string{bytes.substr(0, bytes.find('\r'))});
                },
            .close_page = [=] { note("close page"); },
            .start_pipe =
                [=](bool bits) { note(std::string{"pipe"} + (bits ? " with RSV1" : "")); },
            .end = [=] { note("end"); },
            .arm_deadline = [=](unsigned seconds) { note("deadline " + std::to_string(seconds)); },
            .log_warning = [=](std::string_view line) { note("warn " + std::string{line}); },
            .log_error = [=](std::string_view line) { note("error " + std::string{line}); },
            .login_refused =
                [=](const WebOrigin& site, std::string_view realm) {
                    note("refused " + SerializeOrigin(site) + " " + std::string{realm});
                },
            .routes =
                [] {
                    return std::vector<RelayRoute>{{kToken, kSite}};
                },
            .accept = [](std::string_view) { return std::string{"accepted-key"}; },
        };
    }
    // The callbacks and the connection's pointers hold this object's address; a copy would record
    // into, and read from, the object it was copied from.
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

    // Plays the events without checking that the machine asked for them, which lets a case send
    // events after the end. It must return void, because a failing ASSERT_TRUE leaves the function
    // with a plain return.
    void Run(const std::vector<Event>& events) {
        // The place in the book is taken before the connection starts, since Gone gives one back:
        // a run with Gone and no pipe finishes at 0 connections.
        ASSERT_TRUE(AdmitConnection(book));
        RelayConnectionStarted(connection);
        for (const auto& event : events) {
            switch (event.kind) {
                case Event::Hello:
                    HelloArrived(connection);
                    break;
                case Event::NoTls:
                    TlsUnavailable(connection, "no TLS");
                    break;
                case Event::Shaken:
                    TlsShaken(connection, true);
                    break;
                case Event::NotShaken:
                    TlsShaken(connection, false);
                    break;
                case Event::Head:
                    HeadRead(connection, event.text);
                    break;
                case Event::PageLeft:
                    // An empty read means the page has left, and the run ends without an answer; a
                    // partial head only leads to another read.
                    HeadRead(connection, {});
                    break;
                case Event::Cookies:
                    CookiesRead(connection, event.text);
                    break;
                case Event::CookiesCancelled:
                    // nullopt means the read was cancelled. An empty string is a finished read
                    // that found no cookies, and the run to a pipe in the limits test goes on to
                    // dial with it.
                    CookiesRead(connection, std::nullopt);
                    break;
                case Event::Site:
                    SiteAnswered(connection, event.site);
                    break;
                case Event::WatchStopped:
                    // True means the watch stopped because it was asked to, and the page's answer
                    // can be written now; false, below, means the page itself went.
                    PageWatchEnded(connection, true);
                    break;
                case Event::WatchEnded:
                    PageWatchEnded(connection, false);
                    break;
                case Event::Written:
                    AnswerWritten(connection, true);
                    break;
                case Event::NotWritten:
                    AnswerWritten(connection, false);
                    break;
                case Event::Closed:
                    PageClosed(connection);
                    break;
                case Event::Deadline:
                    DeadlinePassed(connection);
                    break;
                case Event::Gone:
                    // The last event for a connection. It gives back the counts the connection
                    // still holds, unless a pipe has taken them over.
                    RelayConnectionGone(connection);
                    break;
            }
        }
    }
};

const std::string kAlice = BasicAuthorization("alice", "secret");
const std::string kBob = BasicAuthorization("bob", "hidden");
// The requests up to the head: 10 seconds for a whole handshake, TLS after the hello, and the
// first read once TLS is shaken.
const std::vector<std::string> kToHead = {"deadline 10", "tls", "read head"};
// the head judged and let through: the site is asked, the page watched
const std::vector<std::string> kAsking = {"deadline 30", "watch page",
                                          "cookies http://127.0.0.1:7681/ws?x=1"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(RelayConnection, EachSequenceOfEventsAsksTheHostForWhatItDecides) {
    const Event hello{Event::Hello};
    const Event shaken{Event::Shaken};
    const Event cookies{.kind = Event::Cookies, .text = "c=1"};
    const Event stopped{Event::WatchStopped};
    const Event written{Event::Written};
    // What it causes depends on the state: a warning and the end before the handshake is whole, an
    // abandoned site and a 504 while the site is asked, a plain end while the answer is written,
    // and nothing after the end.
    const Event deadline{Event::Deadline};
    // Rows without it stop while the connection is still counted, and so expect 1 connection even
    // when the state is Ended.
    const Event gone{Event::Gone};
    const std::string dial_alice = "dial /ws?x=1 " + kAlice + " [c=1]";
    const std::string dial_bob = "dial /ws?x=1 " + kBob + " [c=1]";
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> calls;
        RelayConnectionState state;
        int connections;  // open to the relay once the events are done
        // Already 1 while the 101 is being written, before a pipe exists: the row whose answer is
        // not written in time stops at 1, while a failed write followed by gone comes back to 0.
        int relayed;      // relayed WebSockets to the site
    };
    // Take the 401 for another realm. Alice's login for main goes out first; the challenge names
    // other, so bob's is dialled next. The second 401 ends the tries although it names main, for
    // which a login is held, because a connection gets one retry. Had it named other again, the
    // realm of the login just sent, that login would also be reported as refused. Once the page is
    // watched, its answer is written only after "stop watching" and the WatchStopped event, which
    // is why those rows send stopped before written.
    const Case cases[] = {
        {"a page that never speaks: dropped at the deadline",
         {deadline, gone},
         {"deadline 10",
          "warn WebSocket relay: dropped a connection that sent no handshake in time", "end"},
         RelayConnectionState::Ended,
         0,
         0},
        {"the TLS hello never completes: dropped at the deadline",
         {hello, deadline},
         {"deadline 10", "tls",
          "warn WebSocket relay: dropped a connection that sent no handshake in time", "end"},
         RelayConnectionState::Ended,
         1,
         0},
        {"no TLS can be made",
         {hello, {Event::NoTls}},
         {"deadline 10", "tls", "error no TLS", "end"},
         RelayConnectionState::Ended,
         1,
         0},
        {"the TLS handshake fails",
         {hello, {Event::NotShaken}},
         {"deadline 10", "tls", "end"},
         RelayConnectionState::Ended,
         1,
         0},
        {"the page leaves during its head",
         {hello, shaken, {Event::PageLeft}},
         Join({kToHead, {"end"}}),
         RelayConnectionState::Ended,
         1,
         0},
        {"a head in pieces is read on until whole",
         {hello, shaken, HeadOf(Head().substr(0, 20)), HeadOf(Head().substr(20))},
         Join({kToHead, {"read head"}, kAsking}),
         RelayConnectionState::ReadingCookies,
         1,
         0},
        {"a head over its limit",
         {hello, shaken, HeadOf(std::string(kRelayHeadLimit, 'x'))},
         Join({kToHead,
               {"error WebSocket relay: refused a handshake: a request head over its limit",
                "deadline 5", "write HTTP/1.1 431 Request Header Fields Too Large"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"bytes after the head",
         {hello, shaken, HeadOf(Head() + "x")},
         Join({kToHead,
               {"error WebSocket relay: refused a handshake: data after the handshake",
                "deadline 5", "write HTTP/1.1 400 Bad Request"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"an unknown token: refused, written, closed, ended",
         {hello, shaken, HeadOf(Head(std::string(64, 'b'))), written, {Event::Closed}, gone},
         Join({kToHead,
               {"error WebSocket relay: refused a handshake: unknown token", "deadline 5",
                "write HTTP/1.1 403 Forbidden", "close page", "end"}}),
         RelayConnectionState::Ended,
         0,
         0},
        {"a page of another origin",
         {hello, shaken, HeadOf(Head(kToken, "http://evil.example"))},
         Join({kToHead,
               {"error WebSocket relay: refused a handshake: Origin \"http://evil.example\" is "
                "not the site's",
                "deadline 5", "write HTTP/1.1 403 Forbidden"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"the site's cookies, the dial, the upgrade and the pipe",
         {hello, shaken, HeadOf(Head()), cookies, Accepted("permessage-deflate"), stopped, written,
          gone},
         Join({kToHead,
               kAsking,
               {dial_alice, "stop watching", "deadline 5", "write HTTP/1.1 101 Switching Protocols",
                "pipe with RSV1"}}),
         RelayConnectionState::Piped,
         1,
         1},
        {"the refusal's write fails: ended",
         {hello, shaken, HeadOf(Head(std::string(64, 'b'))), {Event::NotWritten}},
         Join({kToHead,
               {"error WebSocket relay: refused a handshake: unknown token", "deadline 5",
                "write HTTP/1.1 403 Forbidden", "end"}}),
         RelayConnectionState::Ended,
         1,
         0},
        {"a site that refuses with 403: the page is told 403",
         {hello, shaken, HeadOf(Head()), cookies, Answered(403), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, "warn WebSocket relay: the site answered 403", "stop watching",
                "deadline 5", "write HTTP/1.1 403 Forbidden"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"a site that cannot be reached: 502",
         {hello, shaken, HeadOf(Head()), cookies, Answered(0), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, "warn WebSocket relay: the site answered 0", "stop watching",
                "deadline 5", "write HTTP/1.1 502 Bad Gateway"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"a 401 for another realm: one retry with that realm's login",
         {hello, shaken, HeadOf(Head()), cookies, Answered(401, "Basic realm=\"other\""),
          Answered(401, "Basic realm=\"main\""), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, dial_bob, "warn WebSocket relay: the site answered 401",
                "stop watching", "deadline 5", "write HTTP/1.1 401 Unauthorized"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"a 401 for the realm of the login sent: that login is dropped, no retry",
         {hello, shaken, HeadOf(Head()), cookies, Answered(401, "Basic realm=\"other\""),
          Answered(401, "Basic realm=\"other\""), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, dial_bob, "refused http://127.0.0.1:7681 other",
                "warn WebSocket relay: the site answered 401", "stop watching", "deadline 5",
                "write HTTP/1.1 401 Unauthorized"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"a 401 for a realm with no login held: no retry",
         {hello, shaken, HeadOf(Head()), cookies, Answered(401, "Basic realm=\"none\""), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, "warn WebSocket relay: the site answered 401", "stop watching",
                "deadline 5", "write HTTP/1.1 401 Unauthorized"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"a silent site: abandoned at the deadline, 504 once the page's watch stopped",
         {hello, shaken, HeadOf(Head()), cookies, deadline, Answered(0), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, "warn WebSocket relay: the server did not answer the handshake in time",
                "abandon site", "stop watching", "deadline 5",
                "write HTTP/1.1 504 Gateway Timeout"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"the deadline while the cookies are read: 504, no dial",
         {hello, shaken, HeadOf(Head()), deadline, {Event::CookiesCancelled}, stopped},
         Join({kToHead,
               kAsking,
               {"warn WebSocket relay: the server did not answer the handshake in time",
                "abandon site", "stop watching", "deadline 5",
                "write HTTP/1.1 504 Gateway Timeout"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"the page leaves while the site is asked: ended, the site's late 101 closed, counts "
         "given back",
         {hello, shaken, HeadOf(Head()), cookies, {Event::WatchEnded}, Accepted(), gone},
         Join({kToHead, kAsking, {dial_alice, "end", "close site"}}),
         RelayConnectionState::Ended,
         0,
         0},
        {"the page leaves once the site accepted: the site's connection closed when it goes",
         {hello, shaken, HeadOf(Head()), cookies, Accepted(), {Event::WatchEnded}, gone},
         Join({kToHead, kAsking, {dial_alice, "stop watching", "end", "close site"}}),
         RelayConnectionState::Ended,
         0,
         0},
        {"the upgrade's write fails: ended, the site's connection closed when it goes",
         {hello, shaken, HeadOf(Head()), cookies, Accepted(), stopped, {Event::NotWritten}, gone},
         Join({kToHead,
               kAsking,
               {dial_alice, "stop watching", "deadline 5", "write HTTP/1.1 101 Switching Protocols",
                "end", "close site"}}),
         RelayConnectionState::Ended,
         0,
         0},
        {"the answer is not written in time: ended",
         {hello, shaken, HeadOf(Head()), cookies, Accepted(), stopped, deadline},
         Join({kToHead,
               kAsking,
               {dial_alice, "stop watching", "deadline 5", "write HTTP/1.1 101 Switching Protocols",
                "end"}}),
         RelayConnectionState::Ended,
         1,
         1},
        {"a site's agreement that no head can carry: 502",
         {hello, shaken, HeadOf(Head()), cookies, Accepted("x\nSet-Cookie: planted=1"), stopped},
         Join({kToHead,
               kAsking,
               {dial_alice, "close site",
                "warn WebSocket relay: the site agreed to values a handshake cannot carry",
                "stop watching", "deadline 5", "write HTTP/1.1 502 Bad Gateway"}}),
         RelayConnectionState::Answering,
         1,
         0},
        {"events after the end do nothing",
         {deadline, hello, shaken, HeadOf(Head()), written, deadline},
         {"deadline 10",
          "warn WebSocket relay: dropped a connection that sent no handshake in time", "end"},
         RelayConnectionState::Ended,
         1,
         0},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each row, since a run changes the book, the list of calls and the
        // machine's state.
        Recorded recorded;
        recorded.Run(c.events);
        // The lists are compared whole and in order, so a request that is extra, missing or moved
        // fails the row.
        EXPECT_EQ(recorded.calls, c.calls) << c.name;
        EXPECT_EQ(RelayConnectionStateText(recorded.connection.state),
                  RelayConnectionStateText(c.state))
            << c.name;
        EXPECT_EQ(recorded.book.connections, c.connections) << c.name;
        // Looked up with find, as operator[] would insert an entry; no entry for the site counts
        // as 0 relayed WebSockets.
        const auto relayed = recorded.book.relayed.find(std::string{kSiteText});
        EXPECT_EQ(relayed == recorded.book.relayed.end() ? 0 : relayed->second, c.relayed)
            << c.name;
    }
}

// The relay takes so many connections at once, and so many WebSockets to one site, and a route
// only with a login to put on it; what a relayed WebSocket holds is given back when its pipe
// ends.
TEST(RelayConnection, TheRelaysLimitsAndWhatAPipeGivesBack) {
    RelayBook book;
    for (int i = 0; i < kRelayConnectionLimit; ++i)
        ASSERT_TRUE(AdmitConnection(book)) << i;
    EXPECT_FALSE(AdmitConnection(book));
    EXPECT_EQ(book.connections, kRelayConnectionLimit);

    // a route whose site holds no login any more (dropped meanwhile)
    Recorded none;
    // The entries stay in the store and lose only their accepted mark, so a login that is held but
    // not accepted is shown not to open a route. The connection sees the change through its logins
    // pointer.
    for (auto& login : none.logins.entries)
        login.accepted = false;
    none.Run({{Event::Hello}, {Event::Shaken}, HeadOf(Head())});
    EXPECT_EQ(none.calls,
              Join({kToHead,
                    {"error WebSocket relay: refused a handshake: no login for the site",
                     "deadline 5", "write HTTP/1.1 403 Forbidden"}}));

    Recorded full;
    // Puts the count at its limit directly instead of running that many connections; the next one
    // would be one too many and gets 503.
    full.book.relayed[std::string{kSiteText}] = kRelaySiteSocketLimit;
    full.Run({{Event::Hello}, {Event::Shaken}, HeadOf(Head())});
    EXPECT_EQ(full.calls,
              Join({kToHead,
                    {"error WebSocket relay: refused a handshake: too many WebSockets to the site",
                     "deadline 5", "write HTTP/1.1 503 Service Unavailable"}}));

    Recorded piped;
    // The whole path to a pipe, with no cookies and no extensions. Gone comes after Written, when
    // the pipe has started and the connection's own part is over.
    piped.Run({{Event::Hello},
               {Event::Shaken},
               HeadOf(Head()),
               {.kind = Event::Cookies},
               Accepted(),
               {Event::WatchStopped},
               {Event::Written},
               {Event::Gone}});
    ASSERT_EQ(piped.connection.state, RelayConnectionState::Piped);
    EXPECT_EQ(piped.book.connections, 1);  // the pipe's, now
    // One call gives back both counts: the place among the relay's connections and the one among
    // the site's WebSockets. The site's entry must disappear at 0, not stay behind, for the map to
    // be empty.
    RelayedSocketEnded(piped.book, std::string{kSiteText});
    EXPECT_EQ(piped.book.connections, 0);
    EXPECT_TRUE(piped.book.relayed.empty());
}

}  // namespace
}  // namespace zelnory
