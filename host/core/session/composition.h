// What the web engine is told of an input method's work, so that a page sees what a browser
// shows it: a composition starts, its text changes, and it ends with the text it committed,
// once. The engine turns each thing it is told into the page's composition events; told in the
// order the toolkit's input methods emit them, a commit after its preedit was emptied reaches
// the page as an empty composition end and then the committed text again, with no start, which
// terminals read twice. Here the input method's signals are held and put in that order:
//   - a commit while a preedit is shown ends that composition with the committed text;
//   - a preedit emptied is told only when no commit followed it in the same step;
//   - a commit with no preedit shown is the key's own text when it is the very character of the
//     key being filtered (the engine then sends the key as it would with no input method), else
//     a whole composition of its own;
//   - a dead key an input method takes and shows nothing of (IBus's module with no IBus
//     running) is shown as GTK's own input shows it, a preedit of its accent;
//   - a key that can only end a composition (Return, Tab, a chord with Control, Alt or Super),
//     which the input method swallowed while a preedit waited, and nothing else done, commits
//     the preedit and goes on to the page, as it would without an input method; so does any key
//     it lets go while a dead key it hides waits. The input method's own commit of that same
//     text, later or when it is reset, is not told again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelnory {

struct CompositionEvent {
    enum class Kind { PreeditStarted, PreeditChanged, PreeditFinished, Committed };
    Kind kind;
    std::string text;  // the preedit told with PreeditChanged, the text of Committed

    bool operator==(const CompositionEvent&) const = default;
};

enum class KeyKind {
    Other,
    EndsComposition,  // Return, Enter, Tab, or a key pressed with Control, Alt or Super
    Modifier,         // Shift, Control, Alt, ... on their own: they end nothing
};

// A key press as the input method gets it.
struct KeyPress {
    KeyKind kind = KeyKind::Other;
    std::string text;          // the key's own character, UTF-8; empty for a key with none
    std::string dead_spacing;  // for a dead key: its accent on its own ("´" for dead acute)
};

struct CompositionRelay {
    std::string told;        // the preedit the engine was last told; empty when none
    bool composing = false;  // the engine was told a preedit started and has not been told its end
    bool emptied = false;    // the input method's preedit went empty, and the engine not told
    bool filtering = false;  // a key press is being filtered
    KeyPress key;
    bool moved = false;           // the input method changed something while the key was filtered
    bool shown_dead_key = false;  // the preedit told is a dead key's accent the method hides
    // what the relay committed itself for a swallowed key: the input method may commit it too,
    // later (IBus answers after the key), or when it is reset; until the next key, that is
    // the same text, not new text
    std::string committed_for_method;
};

// The accent of a dead key on its own, from its X keysym ("´" for dead_acute); empty for any
// other key.
std::string DeadKeySpacing(unsigned keysym);

// The input method's own signals, as it emits them.
std::vector<CompositionEvent> MethodPreeditStarted(CompositionRelay& relay);
std::vector<CompositionEvent> MethodPreeditChanged(CompositionRelay& relay,
                                                   std::string_view preedit);
std::vector<CompositionEvent> MethodPreeditFinished(CompositionRelay& relay);
std::vector<CompositionEvent> MethodCommitted(CompositionRelay& relay, std::string_view text);

// A key press is about to be given to the input method.
void KeyFilterBegins(CompositionRelay& relay, KeyPress key);

struct KeyOutcome {
    bool handled = false;       // what the engine is told: the input method took the key
    bool reset_method = false;  // the input method is to forget its own preedit
    std::vector<CompositionEvent> events;
};

// The input method has filtered the key press (`method_handled`: it says it took it).
KeyOutcome KeyFilterEnds(CompositionRelay& relay, bool method_handled);

// Outside a key's filtering (an input method that answers later): what was held is told now.
std::vector<CompositionEvent> SettleComposition(CompositionRelay& relay);

}  // namespace zelnory
