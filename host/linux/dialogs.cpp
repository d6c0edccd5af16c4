/*
 * Builds GTK dialogs and reports each answer through a callback, so the functions return before
 * the user has replied. Each Ask function lays out its widgets, hands a callback to
 * ConnectResponse and presents the window; the response handler runs the callback and then
 * destroys the dialog, so the callback can still read the widgets it captured. Files are picked in
 * a native chooser with a lifetime of its own, shared by the client certificate dialog and the key
 * file question. An answer other than the accept button counts as a refusal.
 */
#include "host/linux/dialogs.h"

#include <memory>

#include "host/core/certificates/token_uris.h"
#include "host/core/text/display_text.h"
#include "host/linux/owners.h"

namespace zelnory::linux_host {
namespace {

// Connects `handler` to `signal` with `callback` as its data, owned by the connection.
template <typename Callback>
void ConnectOwned(gpointer instance, const char* signal, GCallback handler, Callback callback) {
    // The handler receives a pointer to a Callback and must cast its data to exactly that type.
    // The notify function takes the callback back when the closure goes, so what it captured lives
    // as long as the connection.
    g_signal_connect_data(
        instance, signal, handler, HandOver(std::move(callback)),
        [](gpointer data, GClosure*) { TakeBack<Callback>(data); }, G_CONNECT_DEFAULT);
}

template <typename Callback>
void ConnectResponse(GtkDialog* dialog, Callback callback) {
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast; it
    // can therefore capture nothing and reaches the callback through `data`.
    ConnectOwned(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
                     // the keyboard goes back to the page, with or without a window manager, unless
                     // the answer opens another dialog, which takes it then
                     if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(self))) {
                         // Done before the callback runs, so that a dialog the callback presents
                         // comes after the parent and keeps the focus.
                         gtk_window_present(parent);
                     }
                     (*static_cast<Callback*>(data))(self, response);
                     // Last, because the callback reads entries and check buttons that belong to
                     // the dialog. Widget pointers captured by a callback are not valid after
                     // this.
                     gtk_window_destroy(GTK_WINDOW(self));
                 }),
                 std::move(callback));
}

// The grid a dialog's content is laid out in, with the dialog's margins around it.
GtkWidget* ContentGrid(int row_spacing, int column_spacing) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), row_spacing);
    gtk_grid_set_column_spacing(GTK_GRID(grid), column_spacing);
    // The four setters have the same signature, so one loop over their addresses gives each side
    // the same margin.
    for (auto* margin : {&gtk_widget_set_margin_top, &gtk_widget_set_margin_bottom,
                         &gtk_widget_set_margin_start, &gtk_widget_set_margin_end}) {
        (*margin)(grid, 16);
    }
    return grid;
}

}  // namespace

void AskPermission(GtkWindow* parent, const std::string& question,
                   std::function<void(bool allowed)> answered) {
    // The question goes in as an argument of "%s", never as the format itself: a percent sign in
    // it is shown as text instead of being read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Permission");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter denies, so a key pressed as the dialog appears grants nothing.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    ConnectResponse(GTK_DIALOG(dialog), [answered = std::move(answered)](GtkDialog*, int response) {
        // Closing the window arrives as a delete-event response, which is not ACCEPT and so denies
        // as the Deny button does.
        answered(response == GTK_RESPONSE_ACCEPT);
    });
    gtk_window_present(GTK_WINDOW(dialog));
}

void AskCredentials(GtkWindow* parent, const CredentialsQuestion& question,
                    std::function<void(std::optional<Credentials>)> answered) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Authentication Required", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_USE_HEADER_BAR), "_Cancel",
        GTK_RESPONSE_CANCEL, "_Log In", GTK_RESPONSE_ACCEPT, nullptr);
    // Both entries activate the default response, so Enter in either one logs in.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    GtkWidget* grid = ContentGrid(8, 8);
    std::string heading = question.site + " asks for a user name and password.";
    // The realm is text the server sent, so it goes through DisplayText and stands in quotes on
    // its own line, apart from the host's wording. An empty realm adds no line.
    if (!question.realm.empty()) {
        heading += "\nIt says: \u201C" + DisplayText(question.realm) + "\u201D";
    }
    if (question.remembered_refused) heading += "\nThe remembered password was refused.";
    GtkWidget* label = gtk_label_new(heading.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 2, 1);

    GtkWidget* user = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(user), question.user.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(user), TRUE);
    GtkWidget* password = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(password), TRUE);
    // The password entry has no setter function for this, unlike the plain entry above, so it is
    // set as a property.
    g_object_set(password, "activates-default", TRUE, nullptr);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("User name"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), user, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Password"), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), password, 1, 2, 1, 1);
    // Stays null when remembering is not offered; the response callback tests for that before
    // reading it.
    GtkWidget* remember = nullptr;
    if (question.offer_remember) {
        remember = gtk_check_button_new_with_mnemonic("_Remember this login");
        gtk_check_button_set_active(GTK_CHECK_BUTTON(remember), question.remember_ticked);
        gtk_grid_attach(GTK_GRID(grid), remember, 1, 3, 1, 1);
    }
    gtk_widget_set_hexpand(user, TRUE);
    gtk_box_append(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    // The widgets are captured as bare pointers, with no reference held: the dialog owns them and
    // is destroyed only after this callback returns.
    ConnectResponse(GTK_DIALOG(dialog), [answered = std::move(answered), user, password, remember](
                                            GtkDialog*, int response) {
        if (response != GTK_RESPONSE_ACCEPT) return answered(std::nullopt);
        // The texts are copied into strings here, while the entries exist. Empty fields are passed
        // on as empty strings, which differs from the nullopt of a cancel.
        answered(Credentials{
            .user = gtk_editable_get_text(GTK_EDITABLE(user)),
            .password = gtk_editable_get_text(GTK_EDITABLE(password)),
            .remember = remember && gtk_check_button_get_active(GTK_CHECK_BUTTON(remember))});
    });
    gtk_window_present(GTK_WINDOW(dialog));
    // The focus goes to the first field left to fill: with "anna" as the user name already there
    // it is the password, with no name it is the user name.
    gtk_widget_grab_focus(question.user.empty() ? user : password);
}

void AskCertificateTrust(GtkWindow* parent, const CertificateQuestion& question,
                         std::function<void(bool trusted)> answered) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Untrusted Certificate", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_USE_HEADER_BAR), "_Cancel",
        GTK_RESPONSE_CANCEL, "_Trust this certificate for this server", GTK_RESPONSE_ACCEPT,
        nullptr);
    // Enter cancels, so trust needs a deliberate step to the other button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

    GtkWidget* grid = ContentGrid(6, 12);
    std::string text = question.heading;
    // Each problem takes a line of its own: two of them give the heading, two bulleted lines and
    // then the closing advice, all in one label.
    for (const auto& problem : question.problems)
        text += "\n\u2022 " + problem;
    text += "\nTrust it only if you know this is your server's certificate.";
    GtkWidget* heading = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(heading), 60);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_label_set_selectable(GTK_LABEL(heading), TRUE);
    gtk_grid_attach(GTK_GRID(grid), heading, 0, 0, 2, 1);
    // The heading fills both columns of row 0, so the facts start at row 1: three facts take rows
    // 1, 2 and 3, the name in column 0 and the value in column 1.
    int row = 1;
    for (const auto& [name, value] : question.facts) {
        GtkWidget* name_label = gtk_label_new(name.c_str());
        gtk_label_set_xalign(GTK_LABEL(name_label), 0);
        gtk_label_set_yalign(GTK_LABEL(name_label), 0);
        GtkWidget* value_label = gtk_label_new(value.c_str());
        gtk_label_set_xalign(GTK_LABEL(value_label), 0);
        gtk_label_set_wrap(GTK_LABEL(value_label), TRUE);
        // Breaks inside a word where needed: a long value without spaces would otherwise stretch
        // the dialog past the width set below.
        gtk_label_set_wrap_mode(GTK_LABEL(value_label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(value_label), 48);
        // selectable, as the text above: to be compared with what the server's owner reads out
        gtk_label_set_selectable(GTK_LABEL(value_label), TRUE);
        gtk_grid_attach(GTK_GRID(grid), name_label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), value_label, 1, row, 1, 1);
        ++row;
    }
    gtk_box_append(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    ConnectResponse(GTK_DIALOG(dialog), [answered = std::move(answered)](GtkDialog*, int response) {
        answered(response == GTK_RESPONSE_ACCEPT);
    });
    gtk_window_present(GTK_WINDOW(dialog));
    // A selectable label can take the keyboard focus, so the focus is put on Cancel explicitly.
    gtk_widget_grab_focus(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
}

namespace {

// The label of one option: a token's certificate by its name, a file by its path, and a separate
// key added after it, as in "/k/me.pem  (key: /k/me.key)".
std::string FilesText(const CertificateFiles& files) {
    if (IsTokenUri(files.certificate_path)) return TokenCertificateName(files.certificate_path);
    if (files.key_path.empty()) return files.certificate_path;
    return files.certificate_path + "  (key: " + files.key_path + ")";
}

// The certificate dialog's choices, one selected at a time.
struct CertificateChoices {
    // In the order they were added, which is not always the order shown: a file put at the top of
    // the box still goes to the end here. The first entry is the one later buttons are grouped
    // with.
    std::vector<std::pair<GtkWidget*, CertificateFiles>> options;
    GtkWidget* choices = nullptr;  // the box that shows them
    // Not a reference. It is valid while this state is alive, because the dialog's response
    // callback holds the state and goes with the dialog.
    GtkWidget* dialog = nullptr;
};

// Adds one option to both the box and the list, and returns its button without selecting it.
GtkWidget* AddCertificateOption(CertificateChoices& into, const CertificateFiles& files,
                                bool at_top) {
    GtkWidget* option = gtk_check_button_new_with_label(FilesText(files).c_str());
    // Check buttons in one group act as radio buttons, so selecting one clears the others. The
    // first option has no group to join yet.
    if (!into.options.empty()) {
        gtk_check_button_set_group(GTK_CHECK_BUTTON(option),
                                   GTK_CHECK_BUTTON(into.options.front().first));
    }
    if (at_top) {
        gtk_box_prepend(GTK_BOX(into.choices), option);
    } else {
        gtk_box_append(GTK_BOX(into.choices), option);
    }
    into.options.emplace_back(option, files);
    return option;
}

// A file from the file chooser, or nullopt. The chooser is the desktop's where a portal offers
// one, GTK's own otherwise.
void ChooseFile(GtkWindow* parent, const char* title,
                std::function<void(std::optional<std::string>)> chosen) {
    // the chooser holds itself until it is answered
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Choose", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The chooser takes its own reference to a filter, and this one is dropped at the end of the
    // function.
    g_autoptr(GtkFileFilter) certificates = gtk_file_filter_new();
    gtk_file_filter_set_name(certificates, "Certificates and keys (.p12, .pfx, .pem, .crt, .key)");
    for (const char* pattern : {"*.p12", "*.pfx", "*.pem", "*.crt", "*.cer", "*.key"}) {
        gtk_file_filter_add_pattern(certificates, pattern);
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), certificates);
    // Lets a certificate be picked whose name has none of the endings above.
    g_autoptr(GtkFileFilter) all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
    using Chosen = std::function<void(std::optional<std::string>)>;
    // The callback is stored as exactly the type `Chosen`, since the handler casts its data back
    // to that.
    ConnectOwned(chooser, "response",
                 G_CALLBACK(+[](GtkNativeDialog* self, int response, gpointer data) {
                     // its own reference, from its making, goes with the answer
                     const GObjectOwner<GtkNativeDialog> answered{self};
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                         g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(self));
                         // A file with no local path, as on some remote locations, gives null
                         // here; the path then stays nullopt and the caller sees the same as a
                         // cancel.
                         g_autofree char* local = file ? g_file_get_path(file) : nullptr;
                         if (local) path = local;
                     }
                     (*static_cast<Chosen*>(data))(std::move(path));
                 }),
                 Chosen{std::move(chosen)});
    // Returns at once, with the answer coming later through the handler. The caller's title is
    // needed only until this function returns.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void AskClientCertificate(GtkWindow* parent, const std::string& site,
                          const std::vector<CertificateFiles>& offered, const std::string& problem,
                          std::function<void(std::optional<CertificateAnswer>)> answered) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Client Certificate", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_USE_HEADER_BAR), "_Cancel",
        GTK_RESPONSE_CANCEL, "_Use Certificate", GTK_RESPONSE_ACCEPT, nullptr);
    // Cancel is the default even when an offered certificate is selected; choosing a file below
    // moves the default to the accept button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    for (auto* margin : {&gtk_widget_set_margin_top, &gtk_widget_set_margin_bottom,
                         &gtk_widget_set_margin_start, &gtk_widget_set_margin_end}) {
        (*margin)(box, 16);
    }
    std::string text = site + " asks for a client certificate to identify you.";
    if (!problem.empty()) text += "\n" + problem;
    GtkWidget* heading = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(heading), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(heading), 60);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_label_set_selectable(GTK_LABEL(heading), TRUE);
    gtk_box_append(GTK_BOX(box), heading);

    // a chosen file joins the offered ones at the top
    GtkWidget* choices = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_append(GTK_BOX(box), choices);
    // Shared by the two handlers below. The response callback holds it strongly, so it lives as
    // long as the dialog; the file button and the chooser hold it weakly, so a chooser answered
    // after the dialog has gone finds nothing to lock and touches no destroyed widget.
    auto state = std::make_shared<CertificateChoices>();
    state->choices = choices;
    state->dialog = dialog;
    for (const auto& files : offered)
        AddCertificateOption(*state, files, false);
    // The first offered entry starts selected. With none offered nothing is selected, and the
    // accept button stays disabled until a file is chosen.
    if (!state->options.empty()) {
        gtk_check_button_set_active(GTK_CHECK_BUTTON(state->options.front().first), TRUE);
    }
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT,
                                      !state->options.empty());

    GtkWidget* choose = gtk_button_new_with_mnemonic("C_hoose a File\u2026");
    gtk_widget_set_halign(choose, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(box), choose);
    GtkWidget* remember = gtk_check_button_new_with_mnemonic("_Remember for this server");
    gtk_box_append(GTK_BOX(box), remember);
    gtk_box_append(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box);

    ConnectOwned(
        choose, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto held = static_cast<std::weak_ptr<CertificateChoices>*>(data)->lock();
            if (!held) return;
            ChooseFile(
                GTK_WINDOW(held->dialog), "Choose a Client Certificate",
                [weak_state =
                     std::weak_ptr<CertificateChoices>(held)](std::optional<std::string> path) {
                    auto chosen_state = weak_state.lock();
                    // The dialog was answered in the meantime, or the chooser was cancelled: the
                    // options and the selection stay as they are.
                    if (!chosen_state || !path) return;
                    GtkWidget* option = nullptr;
                    // A file already listed is selected again instead of being added twice, and
                    // its entry keeps its key path: picking /k/me.pem when it was offered with
                    // /k/me.key selects that pair.
                    for (const auto& [widget, files] : chosen_state->options) {
                        if (files.certificate_path == *path) option = widget;
                    }
                    if (!option) {
                        // A newly chosen file starts without a key path, and is shown above the
                        // offered ones.
                        option = AddCertificateOption(
                            *chosen_state, {.certificate_path = *path, .key_path = {}}, true);
                    }
                    // Being in the group, this also clears the option selected before.
                    gtk_check_button_set_active(GTK_CHECK_BUTTON(option), TRUE);
                    auto* asking = GTK_DIALOG(chosen_state->dialog);
                    // Needed when nothing was offered, as the button was disabled until now.
                    gtk_dialog_set_response_sensitive(asking, GTK_RESPONSE_ACCEPT, TRUE);
                    // the choice is made: Enter uses it, with or without a window manager
                    gtk_dialog_set_default_response(asking, GTK_RESPONSE_ACCEPT);
                    gtk_window_present(GTK_WINDOW(asking));
                    gtk_widget_grab_focus(
                        gtk_dialog_get_widget_for_response(asking, GTK_RESPONSE_ACCEPT));
                });
        }),
        std::weak_ptr<CertificateChoices>(state));

    // Capturing `state` by value is what keeps it alive after this function returns; a weak
    // pointer here would leave the file button without a state to lock.
    ConnectResponse(GTK_DIALOG(dialog), [answered = std::move(answered), state, remember](
                                            GtkDialog*, int response) {
        if (response != GTK_RESPONSE_ACCEPT) return answered(std::nullopt);
        // The options form one group, so at most one is active and the first match is the answer.
        // The files are copied into it before the dialog goes.
        for (const auto& [widget, files] : state->options) {
            if (gtk_check_button_get_active(GTK_CHECK_BUTTON(widget))) {
                return answered(CertificateAnswer{
                    .files = files,
                    .remember = gtk_check_button_get_active(GTK_CHECK_BUTTON(remember)) != 0});
            }
        }
        // Accepted with no option active: answered as a cancel, so the caller hears back in this
        // case too.
        answered(std::nullopt);
    });
    gtk_window_present(GTK_WINDOW(dialog));
    // The heading is selectable and could take the focus, so Cancel is given it, in line with the
    // default response.
    gtk_widget_grab_focus(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
}

void ChooseKeyFile(GtkWindow* parent, const std::string& certificate_path,
                   std::function<void(std::optional<std::string>)> answered) {
    // Only the file's own name goes into the title: for "/k/me.pem" it reads "Choose the Private
    // Key of me.pem".
    g_autofree char* name = g_path_get_basename(certificate_path.c_str());
    const std::string title = std::string{"Choose the Private Key of "} + name;
    ChooseFile(parent, title.c_str(), std::move(answered));
}

// The wording comes from the question, so one dialog serves both passphrases and PINs; the accept
// text is used as a button label, where an underscore marks the shortcut letter.
void AskSecret(GtkWindow* parent, const SecretQuestion& question,
               std::function<void(std::optional<std::string>)> answered) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        question.title.c_str(), parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_USE_HEADER_BAR), "_Cancel",
        GTK_RESPONSE_CANCEL, question.accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // With "activates-default" set on the entry below, Enter after typing the secret submits it.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWidget* grid = ContentGrid(8, 8);
    GtkWidget* heading = gtk_label_new(question.heading.c_str());
    gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(heading), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(heading), 60);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_grid_attach(GTK_GRID(grid), heading, 0, 0, 2, 1);
    GtkWidget* secret = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(secret), TRUE);
    g_object_set(secret, "activates-default", TRUE, nullptr);
    gtk_widget_set_hexpand(secret, TRUE);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new(question.label.c_str()), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), secret, 1, 1, 1, 1);
    gtk_box_append(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
    ConnectResponse(GTK_DIALOG(dialog),
                    [answered = std::move(answered), secret](GtkDialog*, int response) {
                        // Cancel gives nullopt, while accepting an empty entry gives an empty
                        // string; callers can tell the two apart.
                        if (response != GTK_RESPONSE_ACCEPT) return answered(std::nullopt);
                        // The text belongs to the entry and changes with it, so it must be copied
                        // before the entry is emptied. The copy is then moved to the callback.
                        std::string text = gtk_editable_get_text(GTK_EDITABLE(secret));
                        // the entry's own copy goes with the dialog
                        gtk_editable_set_text(GTK_EDITABLE(secret), "");
                        answered(std::move(text));
                    });
    gtk_window_present(GTK_WINDOW(dialog));
    // The secret is the one thing to fill in, so typing can start at once.
    gtk_widget_grab_focus(secret);
}

}  // namespace zelnory::linux_host
