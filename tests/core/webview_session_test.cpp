#include "host/core/session/webview_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelnory {
namespace {

constexpr std::string_view kOrigin = "zelnory://zelnory.localhost";
constexpr std::string_view kLauncher = "zelnory://zelnory.localhost/index.html";

// A session whose host writes down every call, in order.
struct Recorded {
    std::vector<std::string> calls;
    WebViewSession session;

    Recorded() {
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
        };
    }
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
            if (event == Event::Lost) ContentProcessLost(recorded.session);
        }
        EXPECT_EQ(recorded.calls, calls) << name;
        EXPECT_TRUE(recorded.session.shown) << name;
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
