#include "host/core/session/webview_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/page_origin/failed_load.h"

namespace zelnory {
namespace {

constexpr std::string_view kOrigin = "zelnory://zelnory.localhost";
constexpr std::string_view kLauncher = "zelnory://zelnory.localhost/index.html";

// A session whose host writes down every call, in order.
struct Recorded {
    std::vector<std::string> calls;
    WebViewSession session;

    // `stopped_page`: a host that shows the stopped page itself.
    explicit Recorded(bool stopped_page = false) {
        const auto note = [this](std::string call) { calls.push_back(std::move(call)); };
        session.allowed_origins = {std::string{kOrigin}};
        session.host = {
            .show = [=] { note("show"); },
            .reveal = [=] { note("reveal"); },
            .activate = [=] { note("activate"); },
            .focus = [=] { note("focus"); },
            .run_script = [=](std::string_view script) { note("script " + std::string{script}); },
            .post_to_page = [=](std::string_view text) { note("post " + std::string{text}); },
            .begin_move = [=] { note("move"); },
            .begin_resize =
                [=](WindowEdge edge) { note("resize " + std::to_string(static_cast<int>(edge))); },
            .log_error = [=](std::string_view line) { note("log " + std::string{line}); },
            .show_stopped_page = {},
        };
        if (stopped_page) {
            session.host.show_stopped_page = [note](std::string_view address,
                                                    std::string_view reason) {
                note("stopped " + std::string{address} + " | " + std::string{reason});
            };
        }
    }
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;
};

enum class Event { Loaded, Lost };

TEST(WebViewSession, TheWindowShowsOnceAndALostProcessBeforeThatShowsItAnyway) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"loads twice", {Event::Loaded, Event::Loaded}, {"show", "focus"}},
        {"lost after the show", {Event::Loaded, Event::Lost}, {"show", "focus"}},
        {"lost before the show, then a load",
         {Event::Lost, Event::Loaded},
         {"reveal", "activate", "focus", "show", "focus"}},
        {"lost twice before the show",
         {Event::Lost, Event::Lost},
         {"reveal", "activate", "focus", "reveal"}},
        {"lost before, loaded, lost again",
         {Event::Lost, Event::Loaded, Event::Lost},
         {"reveal", "activate", "focus", "show", "focus"}},
    };
    for (const auto& [name, events, calls] : cases) {
        Recorded recorded;
        for (const auto event : events) {
            if (event == Event::Loaded) LoadFinished(recorded.session);
            if (event == Event::Lost) ContentProcessLost(recorded.session, "", ContentLoss::Ended);
        }
        EXPECT_EQ(recorded.calls, calls) << name;
        EXPECT_TRUE(recorded.session.shown) << name;
    }
}

// After the show, a lost process leaves a page nothing runs: the stopped page is shown for the
// address that was open, once per loss, and never again before it has loaded.
TEST(WebViewSession, AProcessLostAfterTheShowShowsTheStoppedPageForTheAddressThatWasOpen) {
    const std::string terminal = "http://127.0.0.1:7681/";
    const std::string ended{ContentLossReason(ContentLoss::Ended)};
    const std::string memory{ContentLossReason(ContentLoss::OutOfMemory)};
    const std::string stopped_page = StoppedPageAddress(kOrigin, terminal, ended);
    const std::string failed_page = FailedLoadAddress(kOrigin, "https://h:1/x?a=1&b", "refused");
    struct Event {
        bool lost = false;  // else a finished load
        std::string address = {};
        ContentLoss loss = ContentLoss::Ended;
    };
    const Event loaded{};
    const auto lost = [](std::string address, ContentLoss loss = ContentLoss::Ended) {
        return Event{.lost = true, .address = std::move(address), .loss = loss};
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the terminal's process ends",
         {loaded, lost(terminal)},
         {"show", "focus", "stopped " + terminal + " | " + ended}},
        {"the engine ended it for its memory",
         {loaded, lost(terminal, ContentLoss::OutOfMemory)},
         {"show", "focus", "stopped " + terminal + " | " + memory}},
        {"lost again before the stopped page loaded: left alone",
         {loaded, lost(terminal), lost(stopped_page)},
         {"show", "focus", "stopped " + terminal + " | " + ended,
          "log the page's process ended again before the page saying so had loaded; nothing "
          "more is opened"}},
        {"the stopped page loaded, then lost its own process: the address it was shown for",
         {loaded, lost(terminal), loaded, lost(stopped_page)},
         {"show", "focus", "stopped " + terminal + " | " + ended,
          "stopped " + terminal + " | " + ended}},
        {"Try again, the terminal loads and is lost again",
         {loaded, lost(terminal), loaded, loaded, lost(terminal)},
         {"show", "focus", "stopped " + terminal + " | " + ended,
          "stopped " + terminal + " | " + ended}},
        {"a failed-load page loses its process: the address it was shown for",
         {loaded, lost(failed_page)},
         {"show", "focus", "stopped https://h:1/x?a=1&b | " + ended}},
        {"the launcher loses its process",
         {loaded, lost(std::string{kLauncher})},
         {"show", "focus", "stopped " + std::string{kLauncher} + " | " + ended}},
        {"lost before the show: the window is shown, as ever",
         {lost(terminal), loaded, lost(terminal)},
         {"reveal", "activate", "focus", "show", "focus", "stopped " + terminal + " | " + ended}},
    };
    for (const auto& [name, events, calls] : cases) {
        Recorded recorded{true};
        for (const auto& event : events) {
            if (event.lost) {
                ContentProcessLost(recorded.session, event.address, event.loss);
            } else {
                LoadFinished(recorded.session);
            }
        }
        EXPECT_EQ(recorded.calls, calls) << name;
    }
}

TEST(WebViewSession, APageMessageIsCheckedActedOnAndSentBack) {
    const std::string foreign = "https://evil.example/page";
    const std::string drag_styles{kDragStylesScript};
    struct Case {
        const char* name;
        PageMessage message;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"ready",
         {.top = std::string{kLauncher}, .sender = std::string{kLauncher}, .text = "runtime:ready"},
         {"script " + drag_styles, "post runtime:ready"}},
        {"move",
         {.top = std::string{kLauncher}, .sender = std::string{kLauncher}, .text = "drag"},
         {"move", "post drag"}},
        {"not of the protocol",
         {.top = std::string{kLauncher}, .sender = std::string{kLauncher}, .text = "hello"},
         {"post hello"}},
        {"a foreign top document",
         {.top = foreign, .sender = std::string{kLauncher}, .text = "drag"},
         {"log Blocked request from unauthorized origin: https://evil.example", "post drag"}},
        {"a foreign sender",
         {.top = std::string{kLauncher}, .sender = foreign, .text = "drag"},
         {"log Blocked request from unauthorized origin: https://evil.example", "post drag"}},
        {"a sender that is no address",
         {.top = std::string{kLauncher}, .sender = std::string{}, .text = "drag"},
         {"log Error parsing source URL : empty URL", "post drag"}},
        {"not text",
         {.top = std::string{kLauncher}, .sender = std::string{kLauncher}, .text = std::nullopt},
         {}},
        {"not text, from a foreign sender",
         {.top = std::string{kLauncher}, .sender = foreign, .text = std::nullopt},
         {"log Blocked request from unauthorized origin: https://evil.example"}},
        {"with objects",
         {.top = std::string{kLauncher},
          .sender = std::string{kLauncher},
          .text = "drag",
          .has_objects = true},
         {"post drag"}},
        {"the engine could not name the documents",
         {.top = std::nullopt, .sender = std::nullopt, .text = "drag"},
         {"post drag"}},
    };
    for (const auto& [name, message, calls] : cases) {
        Recorded recorded;
        PageMessageArrived(recorded.session, message);
        EXPECT_EQ(recorded.calls, calls) << name;
    }
}

TEST(WebViewSession, EveryEdgeIsResizedFromAndMapsToItsOwnValue) {
    constexpr EdgeValues<char> kLetters{.top = 'n',
                                        .bottom = 's',
                                        .left = 'w',
                                        .right = 'e',
                                        .top_left = 'a',
                                        .top_right = 'b',
                                        .bottom_left = 'c',
                                        .bottom_right = 'd'};
    const std::pair<std::string_view, char> edges[] = {
        {"top", 'n'},      {"bottom", 's'},    {"left", 'w'},        {"right", 'e'},
        {"top-left", 'a'}, {"top-right", 'b'}, {"bottom-left", 'c'}, {"bottom-right", 'd'},
    };
    for (const auto& [name, letter] : edges) {
        Recorded recorded;
        std::optional<WindowEdge> asked;
        recorded.session.host.begin_resize = [&](WindowEdge edge) { asked = edge; };
        const std::string text = "resize:" + std::string{name};
        PageMessageArrived(
            recorded.session,
            {.top = std::string{kLauncher}, .sender = std::string{kLauncher}, .text = text});
        ASSERT_TRUE(asked) << name;
        EXPECT_EQ(EdgeValue(kLetters, *asked), letter) << name;
        EXPECT_EQ(recorded.calls, std::vector<std::string>{"post " + text}) << name;
    }
}

}  // namespace
}  // namespace zelnory
