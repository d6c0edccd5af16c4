#include "host/core/relay/login_book.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelnory {
namespace {

const WebOrigin kSite{"http", "127.0.0.1", 7681};
const WebOrigin kOther{"http", "127.0.0.1", 7682};

// A book whose host writes down what it is asked; the relay listens on 4000 and each token is
// "t<n>". `relay_fails`: the relay cannot start.
struct Recorded {
    LoginBook book;
    std::vector<std::string> calls;
    int tokens = 0;

    explicit Recorded(bool relay_fails = false) {
        book.host = {
            .start_relay = [this, relay_fails]() -> std::expected<int, std::string> {
                calls.emplace_back("start relay");
                if (relay_fails) return std::unexpected(std::string{"cannot listen"});
                return 4000;
            },
            .new_token = [this]() -> std::expected<std::string, std::string> {
                return "t" + std::to_string(++tokens);
            },
            .add_relay_script =
                [this](const WebOrigin& site, std::string_view source, std::string_view pattern) {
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
        };
    }
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;
};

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
    const std::string script = "script http://127.0.0.1:7681 http://127.0.0.1/*";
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
                    LoginAsked(recorded.book, space);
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
    EXPECT_TRUE(RelayRoutes(book).empty());
    SiteDocumentAnswered(book, kSite, 200);
    auto routes = RelayRoutes(book);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].token, "t1");
    EXPECT_TRUE(SameOrigin(routes[0].target, kSite));
    LoginAsked(book, {kSite, "main"});
    EXPECT_TRUE(RelayRoutes(book).empty());
    LoginGiven(book, LoginSpace{kSite, "main"}, kSite, "user", "password");
    SiteDocumentAnswered(book, kSite, 204);
    routes = RelayRoutes(book);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].token, "t1");
    // a login not of the site's own (no space: Digest, NTLM, a proxy) is the engine's alone
    Recorded other;
    LoginGiven(other.book, std::nullopt, kSite, "user", "password");
    SiteDocumentAnswered(other.book, kSite, 200);
    EXPECT_TRUE(other.calls.empty());
}

// A load that fails right after a login is tried once, for that server only.
TEST(LoginBook, ALoadFailingRightAfterALoginIsTriedOnceMore) {
    Recorded recorded;
    auto& book = recorded.book;
    LoginGiven(book, std::nullopt, WebOrigin{"https", "Host", 0}, "user", "password");
    EXPECT_FALSE(RetryAfterLogin(book, WebOrigin{"https", "host", 444}));
    LoginGiven(book, std::nullopt, WebOrigin{"https", "Host", 0}, "user", "password");
    EXPECT_TRUE(RetryAfterLogin(book, WebOrigin{"https", "host", 443}));
    EXPECT_FALSE(RetryAfterLogin(book, WebOrigin{"https", "host", 443}));
    LoginGiven(book, std::nullopt, WebOrigin{"https", "host", 0}, "user", "password");
    PageCommitted(book);
    EXPECT_FALSE(RetryAfterLogin(book, WebOrigin{"https", "host", 443}));
    EXPECT_FALSE(RetryAfterLogin(book, std::nullopt));
}

}  // namespace
}  // namespace zelnory
