#include "host/linux/dialogs.h"

namespace zelnory::linux_host {
namespace {

template <typename Callback>
void ConnectResponse(GtkDialog* dialog, Callback callback) {
    auto* owned = new Callback(std::move(callback));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
            (*static_cast<Callback*>(data))(self, response);
            GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(self));
            gtk_window_destroy(GTK_WINDOW(self));
            // the keyboard goes back to the page, with or without a window manager
            if (parent) gtk_window_present(parent);
        }),
        owned, [](gpointer data, GClosure*) { delete static_cast<Callback*>(data); },
        G_CONNECT_DEFAULT);
}

// The grid a dialog's content is laid out in, with the dialog's margins around it.
GtkWidget* ContentGrid(int row_spacing, int column_spacing) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), row_spacing);
    gtk_grid_set_column_spacing(GTK_GRID(grid), column_spacing);
    for (auto* margin : {&gtk_widget_set_margin_top, &gtk_widget_set_margin_bottom,
                         &gtk_widget_set_margin_start, &gtk_widget_set_margin_end}) {
        (*margin)(grid, 16);
    }
    return grid;
}

}  // namespace

void AskPermission(GtkWindow* parent, const std::string& question,
                   std::function<void(bool allowed)> answered) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Permission");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    ConnectResponse(GTK_DIALOG(dialog), [answered = std::move(answered)](GtkDialog*, int response) {
        answered(response == GTK_RESPONSE_ACCEPT);
    });
    gtk_window_present(GTK_WINDOW(dialog));
}

void AskCredentials(GtkWindow* parent, const std::string& site, const std::string& realm,
                    const std::string& previous_user,
                    std::function<void(std::optional<Credentials>)> answered) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Authentication Required", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_USE_HEADER_BAR), "_Cancel",
        GTK_RESPONSE_CANCEL, "_Log In", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    GtkWidget* grid = ContentGrid(8, 8);
    std::string heading = site + " asks for a user name and password.";
    if (!realm.empty()) heading += "\nIt says: \u201C" + realm + "\u201D";
    GtkWidget* label = gtk_label_new(heading.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 2, 1);

    GtkWidget* user = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(user), previous_user.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(user), TRUE);
    GtkWidget* password = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(password), TRUE);
    g_object_set(password, "activates-default", TRUE, nullptr);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("User name"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), user, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Password"), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), password, 1, 2, 1, 1);
    gtk_widget_set_hexpand(user, TRUE);
    gtk_box_append(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    ConnectResponse(GTK_DIALOG(dialog),
                    [answered = std::move(answered), user, password](GtkDialog*, int response) {
                        if (response != GTK_RESPONSE_ACCEPT) return answered(std::nullopt);
                        answered(Credentials{gtk_editable_get_text(GTK_EDITABLE(user)),
                                             gtk_editable_get_text(GTK_EDITABLE(password))});
                    });
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_widget_grab_focus(previous_user.empty() ? user : password);
}

void AskCertificateTrust(GtkWindow* parent, const CertificateQuestion& question,
                         std::function<void(bool trusted)> answered) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Untrusted Certificate", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_USE_HEADER_BAR), "_Cancel",
        GTK_RESPONSE_CANCEL, "_Trust this certificate for this server", GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

    GtkWidget* grid = ContentGrid(6, 12);
    std::string text = question.heading;
    for (const auto& problem : question.problems)
        text += "\n\u2022 " + problem;
    text += "\nTrust it only if you know this is your server's certificate.";
    GtkWidget* heading = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(heading), 60);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_label_set_selectable(GTK_LABEL(heading), TRUE);
    gtk_grid_attach(GTK_GRID(grid), heading, 0, 0, 2, 1);
    int row = 1;
    for (const auto& [name, value] : question.facts) {
        GtkWidget* name_label = gtk_label_new(name.c_str());
        gtk_label_set_xalign(GTK_LABEL(name_label), 0);
        gtk_label_set_yalign(GTK_LABEL(name_label), 0);
        GtkWidget* value_label = gtk_label_new(value.c_str());
        gtk_label_set_xalign(GTK_LABEL(value_label), 0);
        gtk_label_set_wrap(GTK_LABEL(value_label), TRUE);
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
    gtk_widget_grab_focus(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
}

}  // namespace zelnory::linux_host
