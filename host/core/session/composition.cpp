#include "host/core/session/composition.h"

#include <cstdint>
#include <utility>

namespace zelnory {
namespace {

using Kind = CompositionEvent::Kind;

// Whether the engine counts the text as one character, as it counts (in UTF-16 units): one
// code point below U+10000.
bool IsOneCharacter(std::string_view text) {
    if (text.empty()) return false;
    const auto lead = static_cast<std::uint8_t>(text[0]);
    const std::size_t length = lead < 0x80          ? 1
                               : (lead >> 5) == 0x6 ? 2
                               : (lead >> 4) == 0xE ? 3
                                                    : 4;
    return length < 4 && text.size() == length;
}

// A whole composition of the text: started, shown, committed, ended.
std::vector<CompositionEvent> WholeComposition(std::string text) {
    return {{Kind::PreeditStarted, {}},
            {Kind::PreeditChanged, text},
            {Kind::Committed, text},
            {Kind::PreeditFinished, {}}};
}

// The held preedit end, told: the composition ends with nothing (the input method cancelled it).
std::vector<CompositionEvent> TellHeldEnd(CompositionRelay& relay) {
    std::vector<CompositionEvent> events;
    if (!relay.emptied) return events;
    relay.emptied = false;
    if (!relay.told.empty()) {
        relay.told.clear();
        events.push_back({Kind::PreeditChanged, {}});
    }
    if (relay.composing) {
        relay.composing = false;
        events.push_back({Kind::PreeditFinished, {}});
    }
    return events;
}

// A composition shown is ended with the text.
std::vector<CompositionEvent> CommitShown(CompositionRelay& relay, std::string text) {
    relay.shown_dead_key = false;
    relay.told.clear();
    relay.emptied = false;
    relay.composing = false;
    return {{Kind::Committed, std::move(text)}, {Kind::PreeditFinished, {}}};
}

}  // namespace

std::vector<CompositionEvent> MethodPreeditStarted(CompositionRelay&) {
    // told with the first preedit that has text: a start and an empty end tell the page nothing
    return {};
}

std::vector<CompositionEvent> MethodPreeditChanged(CompositionRelay& relay,
                                                   std::string_view preedit) {
    // the input method's own empty preedit, while the dead key it hides is shown, is no change
    if (relay.shown_dead_key && preedit.empty()) return {};
    // the same preedit told again is no change (GTK's own input does that on keys it swallows)
    if (relay.filtering && (preedit != relay.told || relay.emptied)) relay.moved = true;
    if (preedit.empty()) {
        // held: a commit may follow in the same step, and end the composition itself
        if (relay.composing) relay.emptied = true;
        return {};
    }
    relay.emptied = false;
    std::vector<CompositionEvent> events;
    if (!relay.composing) {
        relay.composing = true;
        events.push_back({Kind::PreeditStarted, {}});
    }
    if (preedit != relay.told) {
        relay.told = std::string{preedit};
        events.push_back({Kind::PreeditChanged, relay.told});
    }
    return events;
}

std::vector<CompositionEvent> MethodPreeditFinished(CompositionRelay& relay) {
    if (relay.shown_dead_key) return {};  // the end of a preedit it never showed
    if (relay.filtering) relay.moved = true;
    if (relay.composing) relay.emptied = true;
    return {};
}

std::vector<CompositionEvent> MethodCommitted(CompositionRelay& relay, std::string_view text) {
    if (relay.filtering) relay.moved = true;
    if (text.empty()) return {};
    if (!relay.committed_for_method.empty() && text == relay.committed_for_method &&
        !relay.composing) {
        relay.emptied = false;
        return {};
    }
    if (relay.composing && !relay.told.empty()) return CommitShown(relay, std::string{text});
    auto events = TellHeldEnd(relay);
    if (relay.filtering && IsOneCharacter(text) && text == relay.key.text) {
        events.push_back({Kind::Committed, std::string{text}});
        return events;
    }
    // a commit of its own: a whole composition, as a browser shows an input method's commit
    for (auto& event : WholeComposition(std::string{text}))
        events.push_back(std::move(event));
    return events;
}

void KeyFilterBegins(CompositionRelay& relay, KeyPress key) {
    if (key.kind != KeyKind::Modifier) relay.committed_for_method.clear();
    relay.filtering = true;
    relay.key = std::move(key);
    relay.moved = false;
}

KeyOutcome KeyFilterEnds(CompositionRelay& relay, bool method_handled) {
    relay.filtering = false;
    KeyOutcome outcome{.handled = method_handled, .reset_method = false, .events = {}};
    const bool shown = relay.composing && !relay.told.empty() && !relay.emptied;
    if (relay.moved) {
        relay.shown_dead_key = false;
        outcome.events = TellHeldEnd(relay);
        return outcome;
    }
    if (!method_handled) {
        // a key the input method lets go while the dead key it hides waits: the accent first,
        // then the key, as with GTK 3's input and in browsers
        if (relay.shown_dead_key && shown) {
            relay.committed_for_method = relay.told;
            outcome.events = CommitShown(relay, relay.told);
            outcome.reset_method = true;
        }
        relay.shown_dead_key = false;
        return outcome;
    }
    // taken, and nothing changed
    if (relay.key.kind == KeyKind::Modifier) return outcome;
    if (!relay.key.dead_spacing.empty() && (!relay.composing || relay.shown_dead_key)) {
        // a dead key the input method shows nothing of is shown as GTK's own input shows it, a
        // preedit of its accent, so that its character later ends a composition as there
        relay.shown_dead_key = true;
        if (!relay.composing) {
            relay.composing = true;
            outcome.events.push_back({Kind::PreeditStarted, {}});
        }
        relay.told = relay.key.dead_spacing;
        outcome.events.push_back({Kind::PreeditChanged, relay.told});
        return outcome;
    }
    if (relay.key.kind == KeyKind::EndsComposition && shown) {
        // swallowed while a preedit waited: it is committed, and the key goes on
        relay.committed_for_method = relay.told;
        outcome.events = CommitShown(relay, relay.told);
        relay.shown_dead_key = false;
        outcome.handled = false;
        outcome.reset_method = true;
        return outcome;
    }
    if (relay.shown_dead_key) {
        // anything else taken (Escape, Backspace) ended the dead key
        relay.shown_dead_key = false;
        relay.emptied = true;
    }
    outcome.events = TellHeldEnd(relay);
    return outcome;
}

std::string DeadKeySpacing(unsigned keysym) {
    // X's dead keysyms, 0xfe50 onwards, and the accents they stand for
    switch (keysym) {
        case 0xfe50:  // dead_grave
            return "`";
        case 0xfe51:  // dead_acute
            return "\xC2\xB4";
        case 0xfe52:  // dead_circumflex
            return "^";
        case 0xfe53:  // dead_tilde
            return "~";
        case 0xfe54:  // dead_macron
            return "\xC2\xAF";
        case 0xfe55:  // dead_breve
            return "\xCB\x98";
        case 0xfe56:  // dead_abovedot
            return "\xCB\x99";
        case 0xfe57:  // dead_diaeresis
            return "\xC2\xA8";
        case 0xfe58:  // dead_abovering
            return "\xCB\x9A";
        case 0xfe59:  // dead_doubleacute
            return "\xCB\x9D";
        case 0xfe5a:  // dead_caron
            return "\xCB\x87";
        case 0xfe5b:  // dead_cedilla
            return "\xC2\xB8";
        case 0xfe5c:  // dead_ogonek
            return "\xCB\x9B";
        default:
            return {};
    }
}

std::vector<CompositionEvent> SettleComposition(CompositionRelay& relay) {
    return TellHeldEnd(relay);
}

}  // namespace zelnory
