#include "host/linux/main_window.h"

#include "host/core/text/hex.h"

namespace zelnory::linux_host {
namespace {

void UseIconTheme() {
#ifdef ZELNORY_BUILD_ICON_DIR
    // Run from the build tree, the icons are not installed yet.
    if (g_file_test(ZELNORY_BUILD_ICON_DIR, G_FILE_TEST_IS_DIR)) {
        gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                       ZELNORY_BUILD_ICON_DIR);
    }
#endif
    gtk_window_set_default_icon_name("zelnory");
}

void UseBackground(GtkWindow* window, Colour background) {
    const std::string css = "window.zelnory-main { background-color: #" +
                            HexDigits(background.red, 2) + HexDigits(background.green, 2) +
                            HexDigits(background.blue, 2) + "; }";
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_add_css_class(GTK_WIDGET(window), "zelnory-main");
}

}  // namespace

Result<MainWindow> CreateMainWindow(const std::string& title, int width, int height,
                                    Colour background) {
    UseIconTheme();
    GtkWidget* widget = gtk_window_new();
    if (!widget) return Fail("Error occurred in gtk_window_new");
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_icon_name(window, "zelnory");
    UseBackground(window, background);
    // The window is kept until the run ends; closing it is turned into the quit request.
    gtk_window_set_hide_on_close(window, FALSE);
    return MainWindow{.window = window, .has_been_shown = false};
}

void ShowMainWindow(MainWindow& window) {
    window.has_been_shown = true;
    gtk_window_present(window.window);
}

void ActivateMainWindow(MainWindow& window) {
    if (window.has_been_shown) gtk_window_unminimize(window.window);
    window.has_been_shown = true;
    gtk_window_present(window.window);
    if (GtkWidget* child = gtk_window_get_child(window.window)) gtk_widget_grab_focus(child);
}

}  // namespace zelnory::linux_host
