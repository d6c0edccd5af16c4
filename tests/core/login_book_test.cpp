/*
 * Drives a LoginBook through the events of a login's life (asked, looked up, given, answered by
 * the site, refused) and compares what it asks of its host with a written list. Recorded supplies
 * that host: its callbacks append a line to calls, so the order of effects is tested as well as
 * their presence. The table tests replay short event lists on a fresh book for each case, and the
 * others check relay routes, item labels and the single retry after a login directly.
 */
#include "host/core/relay/login_book.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelnory {
namespace {

// The two sites differ in their port alone, so a book that compared only hosts would mix them up.
const WebOrigin kSite{"http", "127.0.0.1", 7681};
const WebOrigin kOther{"http", "127.0.0.1", 7682};

// A book whose host writes down what it is asked; the relay listens on 4000 and each token is
// "t<n>". `relay_fails`: the relay cannot start.
struct Recorded {
    // Each test passes this book to the functions under test; calls fills up as they use the host
    // callbacks.
    LoginBook book;
    std::vector<std::string> calls;
    int tokens = 0;

    explicit Recorded(bool relay_fails = false) {
        book.host = {
            .start_relay = [this, relay_fails]() -> std::expected<int, std::string> {
                // Noted before the outcome is decided, so a failed start shows in calls too,
                // followed by the logged reason.
                calls.emplace_back("start relay");
                if (relay_fails) return std::unexpected(std::string{"cannot listen"});
                return 4000;
            },
            .new_token = [this]() -> std::expected<std::string, std::string> {
                // Counts up from t1 and is not written to calls. A token asked for twice would
                // therefore show as t2 in the routes.
                return "t" + std::to_string(++tokens);
            },
            .add_relay_script =
                [this](const WebOrigin& site, std::string_view source, std::string_view pattern) {
                    // The script text itself is not compared. It must contain the relay's address
                    // with the port returned by start_relay and the beginning of a token; if not,
                    // the recorded line gets a suffix that no expected list has.
                    const bool routed = source.find("wss://127.0.0.1:4000/t") != std::string::npos;
                    calls.push_back("script " + SerializeOrigin(site) + " " + std::string{pattern} +
                                    (routed ? "" : " (no relay address)"));
                },
            .remove_relay_script =
                [this](const WebOrigin& site) {
                    calls.push_back("unscript " + SerializeOrigin(site));
                },
            .log_error =
                [this](std::string_view line) { calls.push_back("log " + std::string{line}); },
            .remember_login =
                [this](const LoginSpace& space, std::string_view user, std::string_view password) {
                    calls.push_back("remember " + SerializeOrigin(space.origin) + " " +
                                    space.realm + " " + std::string{user} + ":" +
                                    std::string{password});
                },
            .forget_login =
                [this](const LoginSpace& space) {
                    calls.push_back("forget " + SerializeOrigin(space.origin) + " " + space.realm);
                },
        };
    }
    // The callbacks hold this object's address, so a copy's callbacks would write into the
    // original's calls, or into a destroyed object.
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;
};

// The defaults describe the usual event, a 200 from kSite in realm "main", so a case names only
// what differs.
struct Event {
    enum Kind { Given, Answered, Asked, Refused } kind;
    WebOrigin site = kSite;
    std::string realm = "main";
    unsigned status = 200;
};

TEST(LoginBook, AcceptedLoginsGetTheRelayAndTheirPagesTheScriptOnce) {
    const Event given{Event::Given};
    const Event answered{Event::Answered};
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> calls;
        bool relay = true;  // the relay starts
    };
    // The match pattern carries no port, so the entry for port 7682 expects the same pattern. What
    // tells the two scripts apart is the site they are registered for.
    const std::string script = "script http://127.0.0.1:7681 http://127.0.0.1/*";
    // Giving a login causes no call by itself; the site's successful answer does. With given,
    // answered, answered, the first answer starts the relay and adds the script, and the second
    // finds nothing new. Dropping a site's last accepted login removes its script but leaves the
    // relay running, so a later acceptance adds a script without another start. A failed start is
    // not remembered as a running relay, which is why the second site's acceptance tries again.
    const Case cases[] = {
        {"a login, then the site's page answered: the relay, and the script",
         {given, answered},
         {"start relay", script}},
        {"answered again: nothing more", {given, answered, answered}, {"start relay", script}},
        {"answered with an error: nothing accepted",
         {given, {.kind = Event::Answered, .status = 401}},
         {}},
        {"no login given: nothing", {answered}, {}},
        {"a second site: the one relay, a script of its own",
         {given,
          answered,
          {.kind = Event::Given, .site = kOther},
          {.kind = Event::Answered, .site = kOther}},
         {"start relay", script, "script http://127.0.0.1:7682 http://127.0.0.1/*"}},
        {"asked again for the one login: dropped, and the pages lose the relay",
         {given, answered, {Event::Asked}},
         {"start relay", script, "unscript http://127.0.0.1:7681"}},
        {"refused on a relayed handshake: the same",
         {given, answered, {Event::Refused}},
         {"start relay", script, "unscript http://127.0.0.1:7681"}},
        {"one realm of two dropped: the script stays for the other",
         {given,
          {.kind = Event::Given, .realm = "other"},
          answered,
          {.kind = Event::Refused, .realm = "other"}},
         {"start relay", script}},
        {"dropped, given and accepted again: the script again, the same relay",
         {given, answered, {Event::Asked}, given, answered},
         {"start relay", script, "unscript http://127.0.0.1:7681", script}},
        {"the relay cannot start: logged, no script; tried again on the next acceptance",
         {given,
          answered,
          {.kind = Event::Given, .site = kOther},
          {.kind = Event::Answered, .site = kOther}},
         {"start relay", "log cannot listen", "start relay", "log cannot listen"},
         false},
    };
    for (const auto& c : cases) {
        // Relay failure is fixed at construction, so it holds for each start attempted within the
        // case.
        Recorded recorded{!c.relay};
        for (const auto& event : c.events) {
            const LoginSpace space{event.site, event.realm};
            switch (event.kind) {
                case Event::Given:
                    LoginGiven(recorded.book, space, event.site, "user", "password");
                    break;
                case Event::Answered:
                    SiteDocumentAnswered(recorded.book, event.site, event.status);
                    break;
                case Event::Asked:
                    // The returned question is ignored here; this test looks at the host calls
                    // alone.
                    LoginAsked(recorded.book, space, "");
                    break;
                case Event::Refused:
                    RelayedLoginRefused(recorded.book, event.site, event.realm);
                    break;
            }
        }
        EXPECT_EQ(recorded.calls, c.calls) << c.name;
    }
}

// Only a site whose login is accepted is routed, with its own token; a site keeps its token
// through the run, whatever becomes of its logins.
TEST(LoginBook, RoutesAreTheAcceptedSitesWithTheirOwnTokens) {
    Recorded recorded;
    auto& book = recorded.book;
    LoginGiven(book, LoginSpace{kSite, "main"}, kSite, "user", "password");
    LoginGiven(book, LoginSpace{kOther, "main"}, kOther, "user", "password");
    // Two logins are held at this point, but neither site has answered yet, so there is no route.
    EXPECT_TRUE(RelayRoutes(book).empty());
    SiteDocumentAnswered(book, kSite, 200);
    auto routes = RelayRoutes(book);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].token, "t1");
    EXPECT_TRUE(SameOrigin(routes[0].target, kSite));
    LoginAsked(book, LoginSpace{kSite, "main"}, "");
    EXPECT_TRUE(RelayRoutes(book).empty());
    LoginGiven(book, LoginSpace{kSite, "main"}, kSite, "user", "password");
    // A 204 accepts the login just as the 200 did above.
    SiteDocumentAnswered(book, kSite, 204);
    routes = RelayRoutes(book);
    ASSERT_EQ(routes.size(), 1u);
    // Still t1 after the login was dropped and given again: a fresh request to new_token would
    // have returned t2.
    EXPECT_EQ(routes[0].token, "t1");
    // a login not of the site's own (no space: Digest, NTLM, a proxy) is the engine's alone
    Recorded other;
    LoginGiven(other.book, std::nullopt, kSite, "user", "password");
    SiteDocumentAnswered(other.book, kSite, 200);
    EXPECT_TRUE(other.calls.empty());
}

// Turns a question into one line that can stand in the same list as the host's calls. A look-up
// comes first and hides the other fields, since no dialog is shown until the keyring has answered.
std::string QuestionText(const LoginQuestion& question) {
    if (question.look_up) return "look up";
    std::string text = "ask '" + question.user + "'";
    if (question.offer_remember) text += " offering remember";
    if (question.remember_ticked) text += " ticked";
    if (question.remembered_refused) text += " saying the remembered was refused";
    return text;
}

// The keyring's part: which login answers which question, what is written there and when, and
// what a refusal of the remembered login does. Each step's answer is written down beside the
// host's calls.
TEST(LoginBook, RememberedLoginsAnswerTheirOwnSpaceOnceARun) {
    // Found, NoneFound and NoKeyring are the three ways a look-up can end. Typed and TypedRemember
    // are an answer from the dialog, without and with the remember choice ticked.
    struct Step {
        enum Kind { Asked, Found, NoneFound, NoKeyring, Typed, TypedRemember, Answered, Refused };
        Kind kind;
        std::string realm = "main";
        unsigned status = 200;
        std::optional<LoginSpace> space() const { return LoginSpace{kSite, realm}; }
    };
    using S = Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    const std::string relay = "start relay";
    const std::string script = "script http://127.0.0.1:7681 http://127.0.0.1/*";
    const std::string kept = "remember http://127.0.0.1:7681 main alice:new";
    // The dialog after a remembered login was refused starts with that login's user, alice, and
    // not with the proposed name.
    const std::string told =
        "ask 'alice' offering remember ticked saying the remembered was refused";
    const std::string offered = "ask 'proposed' offering remember";
    // The log names the host, port and realm, but neither the user nor the password.
    const std::string other_refused =
        "log 127.0.0.1:7681 (\u201Cother\u201D) refused the remembered login; asking for another";
    const std::string refused =
        "log 127.0.0.1:7681 (\u201Cmain\u201D) refused the remembered login; asking for another";
    // The expected lists also fix the order. Once a site answers, the keyring is written or
    // cleared first, then the relay starts and the script is added. After a refusal the log line
    // comes before the script's removal, and the next question follows both. An empty keyring does
    // not end the look-ups, so asking again looks again; a refused remembered login or a missing
    // keyring does end them. A new question after a wrong typed password goes back to the proposed
    // user but keeps the tick.
    const Case cases[] = {
        {"remembered: sent without a dialog, relayed once accepted, not written again",
         {{S::Asked}, {S::Found}, {S::Answered}},
         {"look up", "send alice:old", relay, script}},
        {"none remembered: the dialog offers to remember, unticked; typed so, written once "
         "accepted",
         {{S::Asked}, {S::NoneFound}, {S::TypedRemember}, {S::Answered}},
         {"look up", offered, kept, relay, script}},
        {"typed to remember but refused (asked again): nothing written",
         {{S::Asked},
          {S::NoneFound},
          {S::TypedRemember},
          {S::Asked},
          {S::NoneFound},
          {S::Typed},
          {S::Answered}},
         {"look up", offered, "look up", offered, relay, script}},
        {"not accepted (the site's error page): nothing written",
         {{S::Asked}, {S::NoneFound}, {S::TypedRemember}, {.kind = S::Answered, .status = 403}},
         {"look up", offered}},
        {"the remembered refused: logged, asked with its user and told, ticked; the new one "
         "replaces it",
         {{S::Asked}, {S::Found}, {S::Asked}, {S::TypedRemember}, {S::Answered}},
         {"look up", "send alice:old", refused, told, kept, relay, script}},
        {"the remembered refused, the new one typed unticked: the remembered is forgotten",
         {{S::Asked}, {S::Found}, {S::Asked}, {S::Typed}, {S::Answered}},
         {"look up", "send alice:old", refused, told, "forget http://127.0.0.1:7681 main", relay,
          script}},
        {"the remembered refused, then a wrong password typed: asked again, never looked up, told "
         "once",
         {{S::Asked}, {S::Found}, {S::Asked}, {S::TypedRemember}, {S::Asked}},
         {"look up", "send alice:old", refused, told, "ask 'proposed' offering remember ticked"}},
        {"refused once accepted, on a relayed handshake: not sent again",
         {{S::Asked}, {S::Found}, {S::Answered}, {S::Refused}, {S::Asked}},
         {"look up", "send alice:old", relay, script, refused, "unscript http://127.0.0.1:7681",
          told}},
        {"a look-up answered after a relayed refusal of the space: its login is not sent",
         {{S::Asked}, {S::Found}, {S::Answered}, {S::Refused}, {S::Found}},
         {"look up", "send alice:old", relay, script, refused, "unscript http://127.0.0.1:7681",
          offered}},
        {"written, then refused later in the run: the new remembered one is not sent again",
         {{S::Asked}, {S::NoneFound}, {S::TypedRemember}, {S::Answered}, {S::Asked}},
         {"look up", offered, kept, relay, script, refused, "unscript http://127.0.0.1:7681",
          told}},
        {"no keyring answers: no choice offered, and none looked up again this run",
         {{S::Asked}, {S::NoKeyring}, {S::Typed}, {S::Answered}, {S::Asked}},
         {"look up", "ask 'proposed'", relay, script, "unscript http://127.0.0.1:7681",
          "ask 'proposed'"}},
        {"another realm's refusal leaves this one's remembered login alone",
         {{.kind = S::Asked, .realm = "other"},
          {.kind = S::Found, .realm = "other"},
          {.kind = S::Asked, .realm = "other"},
          {S::Asked},
          {S::Found}},
         {"look up", "send alice:old", other_refused, told, "look up", "send alice:old"}},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        auto& book = recorded.book;
        for (const auto& step : c.steps) {
            const LoginSpace space = *step.space();
            // The book answers a finished look-up either with a login to send at once or with a
            // question for the dialog. Both are written to calls, so they keep their place among
            // the host's calls.
            const auto looked_up = [&](KeyringFound found) {
                const auto answer = RememberedLookedUp(book, space, std::move(found), "proposed");
                if (const auto* login = std::get_if<RememberedLogin>(&answer)) {
                    recorded.calls.push_back("send " + login->user + ":" + login->password);
                } else {
                    recorded.calls.push_back(QuestionText(std::get<LoginQuestion>(answer)));
                }
            };
            switch (step.kind) {
                case S::Asked:
                    recorded.calls.push_back(QuestionText(LoginAsked(book, space, "proposed")));
                    break;
                case S::Found:
                    // The password "old" marks what the keyring held, while the typed steps use
                    // "new" for the same user. A list thus shows which of the two was sent or
                    // written.
                    looked_up(RememberedLogin{"alice", "old"});
                    break;
                case S::NoneFound:
                    // An empty optional means the keyring answered and holds no login for this
                    // space. The error in the next case means that no keyring answered, and then
                    // the dialog does not offer to remember.
                    looked_up(std::optional<RememberedLogin>{});
                    break;
                case S::NoKeyring:
                    looked_up(std::unexpected(std::string{"no Secret Service"}));
                    break;
                case S::Typed:
                case S::TypedRemember:
                    // The last argument is the dialog's remember choice. It is only noted here;
                    // the keyring is written when the site answers with success.
                    LoginGiven(book, space, kSite, "alice", "new", step.kind == S::TypedRemember);
                    break;
                case S::Answered:
                    SiteDocumentAnswered(book, kSite, step.status);
                    break;
                case S::Refused:
                    // Arrives with no question of its own, so only the log line and the script's
                    // removal are recorded until the next Asked step.
                    RelayedLoginRefused(book, kSite, step.realm);
                    break;
            }
        }
        EXPECT_EQ(recorded.calls, c.calls) << c.name;
    }
    // the item's label: the site's words made one line
    EXPECT_EQ(RememberedLoginLabel(LoginSpace{kSite, "ttyd"}, "alice"),
              "Zelnory: alice on 127.0.0.1:7681 (ttyd)");
    // Port 0 stands for the scheme's default, shown as 443 for https. The IPv6 host gets brackets,
    // the line break in the user becomes a space, and an empty realm leaves out the parentheses.
    EXPECT_EQ(RememberedLoginLabel(LoginSpace{WebOrigin{"https", "::1", 0}, ""}, "a\nb"),
              "Zelnory: a b on [::1]:443");
    // a login not of the site's own (Digest, NTLM, a proxy) is never looked up nor offered
    Recorded other;
    // With no space there is nothing to look up, so the very first question goes straight to the
    // dialog with the proposed user and no remember choice.
    EXPECT_EQ(QuestionText(LoginAsked(other.book, std::nullopt, "bob")), "ask 'bob'");
}

// A load that fails right after a login is tried once, for that server only.
TEST(LoginBook, ALoadFailingRightAfterALoginIsTriedOnceMore) {
    Recorded recorded;
    auto& book = recorded.book;
    LoginGiven(book, std::nullopt, WebOrigin{"https", "Host", 0}, "user", "password");
    // Another port is another server, so this load is not tried again.
    EXPECT_FALSE(RetryAfterLogin(book, WebOrigin{"https", "host", 444}));
    // Given afresh, so the next check does not depend on what the mismatched load did to the first
    // login.
    LoginGiven(book, std::nullopt, WebOrigin{"https", "Host", 0}, "user", "password");
    // "Host" with port 0 and "host" with 443 count as the same https server: case is ignored and
    // the default port is filled in.
    EXPECT_TRUE(RetryAfterLogin(book, WebOrigin{"https", "host", 443}));
    // The retry was used up by the call above, so a server that keeps failing is not loaded over
    // and over.
    EXPECT_FALSE(RetryAfterLogin(book, WebOrigin{"https", "host", 443}));
    LoginGiven(book, std::nullopt, WebOrigin{"https", "host", 0}, "user", "password");
    // A page that commits ends the wait: a later failure at the same server no longer counts as
    // following the login.
    PageCommitted(book);
    EXPECT_FALSE(RetryAfterLogin(book, WebOrigin{"https", "host", 443}));
    // A failed load with no origin to compare gets no retry.
    EXPECT_FALSE(RetryAfterLogin(book, std::nullopt));
}

}  // namespace
}  // namespace zelnory
