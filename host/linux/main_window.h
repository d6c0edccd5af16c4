// The main window: the program's only top-level window, wholly covered by the web view.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "host/core/error.h"
#include "host/core/run/app_settings.h"

namespace zelnory::linux_host {

struct MainWindow {
    GtkWindow* window = nullptr;
    bool has_been_shown = false;
};

// Created invisible, with its caption, default size (logical pixels; GTK scales them),
// background colour and icon. The caption never follows the page's title.
Result<MainWindow> CreateMainWindow(const std::string& title, int width, int height,
                                    Colour background);

// The first show: maps and presents the window.
void ShowMainWindow(MainWindow& window);

// Shows the window if it never was, and brings it forward with the keyboard focus.
void ActivateMainWindow(MainWindow& window);

}  // namespace zelnory::linux_host
