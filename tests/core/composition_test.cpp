#include "host/core/session/composition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelnory {
namespace {

using Kind = CompositionEvent::Kind;

// A step of an input method, as the toolkit reports it, or a key press around its signals.
struct Step {
    enum What { Started, Changed, Finished, Commit, KeyBegins, KeyEnds, Settle } what;
    std::string text = {};
    KeyPress key = {};
    bool handled = true;  // with KeyEnds: the input method said it took the key
};

// A key with its own character; a dead key (its accent); Return and chords.
Step Key(std::string text) {
    return {.what = Step::KeyBegins, .text = {}, .key = {KeyKind::Other, std::move(text), {}}};
}
Step DeadKey(std::string accent) {
    return {.what = Step::KeyBegins, .text = {}, .key = {KeyKind::Other, {}, std::move(accent)}};
}
Step EndingKey() {
    return {.what = Step::KeyBegins, .text = {}, .key = {KeyKind::EndsComposition, {}, {}}};
}
Step Ends(bool handled = true) {
    return {.what = Step::KeyEnds, .text = {}, .key = {}, .handled = handled};
}
Step Preedit(std::string text) {
    return {.what = Step::Changed, .text = std::move(text)};
}
Step Commit(std::string text) {
    return {.what = Step::Commit, .text = std::move(text)};
}
const Step kStart{Step::Started};
const Step kEnd{Step::Finished};

// What the engine is told, written short: "+" a start, "=text" a preedit, "-" an end,
// "!text" a commit; and after each key, "(key passes)" where it goes on to the page and
// "(reset)" where the input method is told to forget its preedit.
std::vector<std::string> Told(const std::vector<Step>& steps) {
    CompositionRelay relay;
    std::vector<std::string> told;
    const auto note = [&](const std::vector<CompositionEvent>& events) {
        for (const auto& event : events) {
            switch (event.kind) {
                case Kind::PreeditStarted:
                    told.emplace_back("+");
                    break;
                case Kind::PreeditChanged:
                    told.push_back("=" + event.text);
                    break;
                case Kind::PreeditFinished:
                    told.emplace_back("-");
                    break;
                case Kind::Committed:
                    told.push_back("!" + event.text);
                    break;
            }
        }
    };
    for (const auto& step : steps) {
        switch (step.what) {
            case Step::Started:
                note(MethodPreeditStarted(relay));
                break;
            case Step::Changed:
                note(MethodPreeditChanged(relay, step.text));
                break;
            case Step::Finished:
                note(MethodPreeditFinished(relay));
                break;
            case Step::Commit:
                note(MethodCommitted(relay, step.text));
                break;
            case Step::KeyBegins:
                KeyFilterBegins(relay, step.key);
                break;
            case Step::KeyEnds: {
                const auto outcome = KeyFilterEnds(relay, step.handled);
                note(outcome.events);
                if (!outcome.handled) told.emplace_back("(key passes)");
                if (outcome.reset_method) told.emplace_back("(reset)");
                break;
            }
            case Step::Settle:
                note(SettleComposition(relay));
                break;
        }
    }
    return told;
}

TEST(CompositionRelay, EachCompositionStartsOnceAndEndsWithItsCommitOnce) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::string> told;
    };
    const std::string acute = "\xC2\xB4";
    const std::string e_acute = "\xC3\xA9";
    // GTK's own input shows a dead key as a preedit
    const auto dead_acute = std::vector<Step>{DeadKey(acute), kStart, Preedit(acute), Ends()};
    // IBus's module with no IBus running takes a dead key and shows nothing
    const auto hidden_acute = std::vector<Step>{DeadKey(acute), Preedit(""), Ends()};
    const auto join = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        // GTK's own input: the preedit emptied and ended, then the commit
        {"a dead key, then e",
         join(dead_acute, {Key("e"), Preedit(""), kEnd, Commit(e_acute), Ends()}),
         {"+", "=" + acute, "!" + e_acute, "-"}},
        {"the same with the commit before the preedit's end",
         join(dead_acute, {Key("e"), Commit(e_acute), Preedit(""), kEnd, Ends()}),
         {"+", "=" + acute, "!" + e_acute, "-"}},
        {"Compose o c: a preedit of two steps, then its character",
         {Key(""), kStart, Preedit("\xC2\xB7"), Ends(), Key("o"), Preedit("\xC2\xB7o"), Ends(),
          Key("c"), Preedit(""), kEnd, Commit("\xC2\xA9"), Ends()},
         {"+", "=\xC2\xB7", "=\xC2\xB7o", "!\xC2\xA9", "-"}},
        {"a dead key cancelled with Escape: an empty end, told once the key is done",
         join(dead_acute, {Key(""), Preedit(""), kEnd, Ends()}),
         {"+", "=" + acute, "=", "-"}},
        // GTK 4's own input swallows Return and chords while a dead key waits
        {"a dead key, then Return: the accent, and Return goes on",
         join(dead_acute, {EndingKey(), Ends(true)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)", "(reset)"}},
        {"the same when the input method tells its preedit again, unchanged",
         join(dead_acute, {EndingKey(), Preedit(acute), Ends(true)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)", "(reset)"}},
        {"a dead key, then Return the input method uses itself: left to it",
         join(dead_acute, {EndingKey(), Preedit(""), kEnd, Commit(acute), Ends(false)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)"}},
        {"a dead key, then a letter it swallows: left to it",
         join(dead_acute, {Key("q"), Ends(true)}),
         {"+", "=" + acute}},
        // IBus's module with no IBus running: a dead key shows nothing, its character comes
        // with the next key's; the dead key is shown as GTK's own input shows it
        {"a hidden dead key, then e",
         join(hidden_acute, {Key("e"), Preedit(""), Commit(e_acute), Ends()}),
         {"+", "=" + acute, "!" + e_acute, "-"}},
        {"a hidden dead key, then Return it swallows: the accent, and Return goes on",
         join(hidden_acute, {EndingKey(), Preedit(""), Ends(true)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)", "(reset)"}},
        {"a hidden dead key, then a key it lets go: the accent, then the key",
         join(hidden_acute, {EndingKey(), Preedit(""), Ends(false)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)", "(reset)"}},
        {"a hidden dead key, then Escape: the accent goes, and Return after is Return alone",
         join(hidden_acute, {Key(""), Preedit(""), Ends(true), EndingKey(), Ends(false)}),
         {"+", "=" + acute, "=", "-", "(key passes)"}},
        {"a hidden dead key, Control, then Control+C it swallows: the accent, then Ctrl+C",
         join(hidden_acute, {Step{.what = Step::KeyBegins, .key = {KeyKind::Modifier, {}, {}}},
                             Ends(true), EndingKey(), Ends(true)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)", "(reset)"}},
        {"two hidden dead keys: the second one's accent shown",
         join(hidden_acute, {DeadKey("`"), Preedit(""), Ends(true)}),
         {"+", "=" + acute, "=`"}},
        // every key's own character, committed by the input method as it is filtered
        {"a key's own character: the key's text, as with no input method",
         {Key("e"), Commit("e"), Ends(), Key("1"), Commit("1"), Ends()},
         {"!e", "!1"}},
        {"a commit outside a key: a whole composition",
         {Commit(e_acute)},
         {"+", "=" + e_acute, "!" + e_acute, "-"}},
        {"a commit of two characters while a key is filtered: a whole composition",
         {Key("a"), Commit("ab"), Ends()},
         {"+", "=ab", "!ab", "-"}},
        {"a character past U+FFFF is two for the engine: a whole composition",
         {Key("\xF0\x9F\x94\x91"), Commit("\xF0\x9F\x94\x91"), Ends()},
         {"+", "=\xF0\x9F\x94\x91", "!\xF0\x9F\x94\x91", "-"}},
        // Hangul through IBus: each syllable committed as the next one starts, Return after
        {"Hangul syllables, then Return",
         {Key("g"),
          kStart,
          Preedit("\xE3\x85\x8E"),
          Ends(),
          Key("k"),
          Preedit("\xED\x95\x98"),
          Ends(),
          Key("s"),
          Preedit("\xED\x95\x9C"),
          Ends(),
          Key("r"),
          Commit("\xED\x95\x9C"),
          kStart,
          Preedit("\xE3\x84\xB1"),
          Ends(),
          EndingKey(),
          Commit("\xEA\xB7\xB8"),
          Preedit(""),
          kEnd,
          Ends(false)},
         {"+", "=\xE3\x85\x8E", "=\xED\x95\x98", "=\xED\x95\x9C", "!\xED\x95\x9C", "-", "+",
          "=\xE3\x84\xB1", "!\xEA\xB7\xB8", "-", "(key passes)"}},
        // IBus: its signals come after the key was filtered; with Hangul, Return commits the
        // syllable and is swallowed, the commit following later, and again once it is reset
        {"Hangul with IBus: a syllable, then Return it swallows",
         {Key("g"), Ends(), kStart, Preedit("\xE3\x85\x8E"), Key("k"), Ends(),
          Preedit("\xED\x95\x98"), EndingKey(), Ends(true), Preedit(""), Commit("\xED\x95\x98"),
          Preedit(""), Commit("\xED\x95\x98"), kEnd, Step{Step::Settle}, Key("k"), Ends(), kStart,
          Preedit("\xE3\x85\x8F")},
         {"+", "=\xE3\x85\x8E", "=\xED\x95\x98", "!\xED\x95\x98", "-", "(key passes)", "(reset)",
          "+", "=\xE3\x85\x8F"}},
        {"Hangul with IBus: a syllable, then the space it passes on, answered later",
         {Key("d"), Ends(), kStart, Preedit("\xE3\x85\x87"), Key(" "), Ends(true), Preedit(""),
          Commit("\xE3\x85\x87"), Commit(" ")},
         {"+", "=\xE3\x85\x87", "!\xE3\x85\x87", "-", "+", "= ", "! ", "-"}},
        {"the same text committed after the next key is new text",
         join(dead_acute, {EndingKey(), Ends(true), Key("x"), Ends(), Commit(acute)}),
         {"+", "=" + acute, "!" + acute, "-", "(key passes)", "(reset)", "+", "=" + acute,
          "!" + acute, "-"}},
        // an input method that answers after the key (its signals come later)
        {"a preedit emptied later, with no commit: told when things settle",
         {Key("a"), Ends(), kStart, Preedit("a"), Preedit(""), Step{Step::Settle}},
         {"+", "=a", "=", "-"}},
        {"a preedit emptied and filled again before it settled: no empty end between",
         {kStart, Preedit("a"), Preedit(""), Preedit("ab"), Step{Step::Settle}},
         {"+", "=a", "=ab"}},
        {"an empty preedit's start and end tell nothing", {kStart, kEnd, Step{Step::Settle}}, {}},
        {"an empty commit tells nothing", {Key("a"), Commit(""), Ends()}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Told(c.steps), c.told) << c.name;
    }
}

TEST(CompositionRelay, ADeadKeysAccentOnItsOwn) {
    EXPECT_EQ(DeadKeySpacing(0xfe51), "\xC2\xB4");  // dead_acute
    EXPECT_EQ(DeadKeySpacing(0xfe50), "`");
    EXPECT_EQ(DeadKeySpacing(0xfe57), "\xC2\xA8");  // dead_diaeresis
    EXPECT_EQ(DeadKeySpacing(0xfe5a), "\xCB\x87");  // dead_caron
    EXPECT_EQ(DeadKeySpacing('e'), "");
    EXPECT_EQ(DeadKeySpacing(0xff0d), "");  // Return
}

}  // namespace
}  // namespace zelnory
