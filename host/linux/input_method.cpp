#include "host/linux/input_method.h"

#include <memory>
#include <string>
#include <vector>

#include "host/core/session/composition.h"

namespace zelnory::linux_host {
namespace {

// The engine's values and the toolkit's, by name.
GtkInputPurpose ToolkitPurpose(WebKitInputPurpose purpose) {
    switch (purpose) {
        case WEBKIT_INPUT_PURPOSE_DIGITS:
            return GTK_INPUT_PURPOSE_DIGITS;
        case WEBKIT_INPUT_PURPOSE_NUMBER:
            return GTK_INPUT_PURPOSE_NUMBER;
        case WEBKIT_INPUT_PURPOSE_PHONE:
            return GTK_INPUT_PURPOSE_PHONE;
        case WEBKIT_INPUT_PURPOSE_URL:
            return GTK_INPUT_PURPOSE_URL;
        case WEBKIT_INPUT_PURPOSE_EMAIL:
            return GTK_INPUT_PURPOSE_EMAIL;
        case WEBKIT_INPUT_PURPOSE_PASSWORD:
            return GTK_INPUT_PURPOSE_PASSWORD;
        case WEBKIT_INPUT_PURPOSE_FREE_FORM:
            break;
    }
    return GTK_INPUT_PURPOSE_FREE_FORM;
}

GtkInputHints ToolkitHints(WebKitInputHints hints) {
    const std::pair<WebKitInputHints, GtkInputHints> pairs[] = {
        {WEBKIT_INPUT_HINT_SPELLCHECK, GTK_INPUT_HINT_SPELLCHECK},
        {WEBKIT_INPUT_HINT_LOWERCASE, GTK_INPUT_HINT_LOWERCASE},
        {WEBKIT_INPUT_HINT_UPPERCASE_CHARS, GTK_INPUT_HINT_UPPERCASE_CHARS},
        {WEBKIT_INPUT_HINT_UPPERCASE_WORDS, GTK_INPUT_HINT_UPPERCASE_WORDS},
        {WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES, GTK_INPUT_HINT_UPPERCASE_SENTENCES},
        {WEBKIT_INPUT_HINT_INHIBIT_OSK, GTK_INPUT_HINT_INHIBIT_OSK},
    };
    unsigned toolkit = GTK_INPUT_HINT_NONE;
    for (const auto& [engine, ours] : pairs) {
        if ((hints & engine) != 0) toolkit |= ours;
    }
    return static_cast<GtkInputHints>(toolkit);
}

// A key that can only end a composition, never go on with one.
KeyKind KindOf(GdkEvent* event) {
    const guint key = gdk_key_event_get_keyval(event);
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter ||
        key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab) {
        return KeyKind::EndsComposition;
    }
    if (gdk_key_event_is_modifier(event)) return KeyKind::Modifier;
    const auto chord = GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    return (gdk_event_get_modifier_state(event) & chord) != 0 ? KeyKind::EndsComposition
                                                              : KeyKind::Other;
}

// What the input method gets: the key's kind, its own character and, for a dead key, its accent.
KeyPress PressOf(GdkEvent* event) {
    const guint key = gdk_key_event_get_keyval(event);
    KeyPress press{.kind = KindOf(event), .text = {}, .dead_spacing = DeadKeySpacing(key)};
    if (const gunichar character = gdk_keyval_to_unicode(key); character != 0) {
        char utf8[8] = {};
        press.text.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(character, utf8)));
    }
    return press;
}

}  // namespace
}  // namespace zelnory::linux_host

struct ZelnoryInputMethodContext {
    WebKitInputMethodContext parent;
    // made in the instance's init and ended in its finalize, as C++ members of a GObject are
    struct State {
        zelnory::linux_host::GObjectOwner<GtkIMContext> method;
        zelnory::CompositionRelay relay;
        std::string shown;          // the preedit the engine reads back
        unsigned shown_cursor = 0;  // in characters
        zelnory::linux_host::SourceId settle;
        // the text around the caret, as the engine last told it, for the method to ask for
        std::string surrounding;
        int surrounding_cursor = 0;
        int surrounding_selection = 0;
    } state;
};

struct ZelnoryInputMethodContextClass {
    WebKitInputMethodContextClass parent_class;
};

G_DEFINE_TYPE(ZelnoryInputMethodContext, zelnory_input_method_context,
              WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

namespace {

using zelnory::CompositionEvent;
using State = ZelnoryInputMethodContext::State;

State& StateOf(gpointer self) {
    return static_cast<ZelnoryInputMethodContext*>(self)->state;
}

// Tells the engine, one signal an event; the engine reads the preedit back while it is told.
void Tell(ZelnoryInputMethodContext* self, const std::vector<CompositionEvent>& events) {
    auto& state = self->state;
    for (const auto& event : events) {
        switch (event.kind) {
            case CompositionEvent::Kind::PreeditStarted:
                g_signal_emit_by_name(self, "preedit-started");
                break;
            case CompositionEvent::Kind::PreeditChanged: {
                state.shown = event.text;
                // the method's cursor when it is the method's own preedit, else at the end
                g_autofree char* method_text = nullptr;
                int cursor = 0;
                gtk_im_context_get_preedit_string(state.method.Get(), &method_text, nullptr,
                                                  &cursor);
                state.shown_cursor =
                    method_text && state.shown == method_text
                        ? static_cast<unsigned>(cursor)
                        : static_cast<unsigned>(g_utf8_strlen(
                              state.shown.c_str(), static_cast<gssize>(state.shown.size())));
                g_signal_emit_by_name(self, "preedit-changed");
                break;
            }
            case CompositionEvent::Kind::PreeditFinished:
                state.shown.clear();
                state.shown_cursor = 0;
                g_signal_emit_by_name(self, "preedit-finished");
                break;
            case CompositionEvent::Kind::Committed:
                state.shown.clear();
                state.shown_cursor = 0;
                g_signal_emit_by_name(self, "committed", event.text.c_str());
                break;
        }
    }
}

// An input method that answers outside a key's filtering: what it held is told once the
// main loop is idle, when no commit can follow in the same step any more.
void SettleLater(ZelnoryInputMethodContext* self) {
    auto& state = self->state;
    if (state.relay.filtering || !state.relay.emptied || state.settle) return;
    state.settle.Reset(g_idle_add(
        [](gpointer data) {
            auto* self = static_cast<ZelnoryInputMethodContext*>(data);
            zelnory::linux_host::SourceEnded(self->state.settle);
            Tell(self, zelnory::SettleComposition(self->state.relay));
            return G_SOURCE_REMOVE;
        },
        self));
}

void OnMethodPreeditStart(GtkIMContext*, gpointer data) {
    auto* self = static_cast<ZelnoryInputMethodContext*>(data);
    Tell(self, zelnory::MethodPreeditStarted(self->state.relay));
}

void OnMethodPreeditChanged(GtkIMContext* method, gpointer data) {
    auto* self = static_cast<ZelnoryInputMethodContext*>(data);
    g_autofree char* text = nullptr;
    gtk_im_context_get_preedit_string(method, &text, nullptr, nullptr);
    Tell(self, zelnory::MethodPreeditChanged(self->state.relay, text ? text : ""));
    SettleLater(self);
}

void OnMethodPreeditEnd(GtkIMContext*, gpointer data) {
    auto* self = static_cast<ZelnoryInputMethodContext*>(data);
    Tell(self, zelnory::MethodPreeditFinished(self->state.relay));
    SettleLater(self);
}

void OnMethodCommit(GtkIMContext*, const char* text, gpointer data) {
    auto* self = static_cast<ZelnoryInputMethodContext*>(data);
    Tell(self, zelnory::MethodCommitted(self->state.relay, text ? text : ""));
}

gboolean OnMethodDeleteSurrounding(GtkIMContext*, int offset, int count, gpointer data) {
    g_signal_emit_by_name(data, "delete-surrounding", offset, static_cast<guint>(count));
    return TRUE;
}

void OnPurposeOrHints(GObject* object, GParamSpec*, gpointer) {
    auto* self = reinterpret_cast<ZelnoryInputMethodContext*>(object);
    auto* context = WEBKIT_INPUT_METHOD_CONTEXT(object);
    g_object_set(
        self->state.method.Get(), "input-purpose",
        zelnory::linux_host::ToolkitPurpose(webkit_input_method_context_get_input_purpose(context)),
        "input-hints",
        zelnory::linux_host::ToolkitHints(webkit_input_method_context_get_input_hints(context)),
        nullptr);
}

gboolean FilterKeyEvent(WebKitInputMethodContext* context, GdkEvent* event) {
    auto* self = reinterpret_cast<ZelnoryInputMethodContext*>(context);
    auto& state = self->state;
    if (gdk_event_get_event_type(event) != GDK_KEY_PRESS) {
        const bool handled = gtk_im_context_filter_keypress(state.method.Get(), event);
        Tell(self, zelnory::SettleComposition(state.relay));
        return handled;
    }
    zelnory::KeyFilterBegins(state.relay, zelnory::linux_host::PressOf(event));
    const bool handled = gtk_im_context_filter_keypress(state.method.Get(), event);
    const auto outcome = zelnory::KeyFilterEnds(state.relay, handled);
    Tell(self, outcome.events);
    if (outcome.reset_method) gtk_im_context_reset(state.method.Get());
    return outcome.handled ? TRUE : FALSE;
}

void GetPreedit(WebKitInputMethodContext* context, char** text, GList** underlines,
                guint* cursor_offset) {
    const auto& state = StateOf(context);
    if (text) *text = g_strdup(state.shown.c_str());
    if (underlines) *underlines = nullptr;  // the engine underlines the whole preedit
    if (cursor_offset) *cursor_offset = state.shown_cursor;
}

void SetEnablePreedit(WebKitInputMethodContext* context, gboolean enabled) {
    gtk_im_context_set_use_preedit(StateOf(context).method.Get(), enabled);
}

void NotifyFocusIn(WebKitInputMethodContext* context) {
    gtk_im_context_focus_in(StateOf(context).method.Get());
}

void NotifyFocusOut(WebKitInputMethodContext* context) {
    gtk_im_context_focus_out(StateOf(context).method.Get());
}

void NotifyCursorArea(WebKitInputMethodContext* context, int x, int y, int width, int height) {
    const GdkRectangle area{x, y, width, height};
    gtk_im_context_set_cursor_location(StateOf(context).method.Get(), &area);
}

void NotifySurrounding(WebKitInputMethodContext* context, const char* text, guint length,
                       guint cursor, guint selection) {
    auto& state = StateOf(context);
    state.surrounding.assign(text ? text : "", text ? length : 0);
    state.surrounding_cursor = static_cast<int>(cursor);
    state.surrounding_selection = static_cast<int>(selection);
    gtk_im_context_set_surrounding_with_selection(
        state.method.Get(), state.surrounding.c_str(), static_cast<int>(state.surrounding.size()),
        state.surrounding_cursor, state.surrounding_selection);
}

gboolean OnMethodRetrieveSurrounding(GtkIMContext* method, gpointer data) {
    const auto& state = StateOf(data);
    gtk_im_context_set_surrounding_with_selection(
        method, state.surrounding.c_str(), static_cast<int>(state.surrounding.size()),
        state.surrounding_cursor, state.surrounding_selection);
    return TRUE;
}

// The engine dropped its composition: what it was told is forgotten with it.
void Reset(WebKitInputMethodContext* context) {
    auto* self = reinterpret_cast<ZelnoryInputMethodContext*>(context);
    auto& state = self->state;
    state.relay = {};
    state.shown.clear();
    state.shown_cursor = 0;
    state.settle.Reset();
    gtk_im_context_reset(state.method.Get());
}

void Finalize(GObject* object) {
    auto* self = reinterpret_cast<ZelnoryInputMethodContext*>(object);
    if (self->state.method) {
        g_signal_handlers_disconnect_matched(self->state.method.Get(), G_SIGNAL_MATCH_DATA, 0, 0,
                                             nullptr, nullptr, self);
    }
    std::destroy_at(&self->state);
    G_OBJECT_CLASS(zelnory_input_method_context_parent_class)->finalize(object);
}

}  // namespace

static void zelnory_input_method_context_init(ZelnoryInputMethodContext* self) {
    std::construct_at(&self->state);
}

static void zelnory_input_method_context_class_init(ZelnoryInputMethodContextClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    auto* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
    context->filter_key_event = FilterKeyEvent;
    context->get_preedit = GetPreedit;
    context->set_enable_preedit = SetEnablePreedit;
    context->notify_focus_in = NotifyFocusIn;
    context->notify_focus_out = NotifyFocusOut;
    context->notify_cursor_area = NotifyCursorArea;
    context->notify_surrounding = NotifySurrounding;
    context->reset = Reset;
}

namespace zelnory::linux_host {

void PrepareInputMethods() {
    g_setenv("IBUS_ENABLE_SYNC_MODE", "1", FALSE);
}

GObjectOwner<WebKitInputMethodContext> NewInputMethodContext(WebKitWebView* view) {
    auto* self = static_cast<ZelnoryInputMethodContext*>(
        g_object_new(zelnory_input_method_context_get_type(), nullptr));
    auto& state = self->state;
    state.method.Reset(gtk_im_multicontext_new());
    gtk_im_context_set_client_widget(state.method.Get(), GTK_WIDGET(view));
    g_signal_connect(state.method.Get(), "preedit-start", G_CALLBACK(OnMethodPreeditStart), self);
    g_signal_connect(state.method.Get(), "preedit-changed", G_CALLBACK(OnMethodPreeditChanged),
                     self);
    g_signal_connect(state.method.Get(), "preedit-end", G_CALLBACK(OnMethodPreeditEnd), self);
    g_signal_connect(state.method.Get(), "commit", G_CALLBACK(OnMethodCommit), self);
    g_signal_connect(state.method.Get(), "delete-surrounding",
                     G_CALLBACK(OnMethodDeleteSurrounding), self);
    g_signal_connect(state.method.Get(), "retrieve-surrounding",
                     G_CALLBACK(OnMethodRetrieveSurrounding), self);
    g_signal_connect(self, "notify::input-purpose", G_CALLBACK(OnPurposeOrHints), nullptr);
    g_signal_connect(self, "notify::input-hints", G_CALLBACK(OnPurposeOrHints), nullptr);
    return GObjectOwner<WebKitInputMethodContext>{WEBKIT_INPUT_METHOD_CONTEXT(self)};
}

void KeepCompositionSpaces(WebKitUserContentManager* content) {
    // xterm.js's hidden input field: one line that never wraps, so "pre" looks the same
    g_autoptr(WebKitUserStyleSheet) sheet = webkit_user_style_sheet_new(
        ".xterm-helper-textarea { white-space: pre !important; }",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
}

}  // namespace zelnory::linux_host
