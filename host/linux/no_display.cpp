#include "host/linux/no_display.h"

namespace zelnory::linux_host {
namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

// Quoted for the line, which stays one line whatever the variable holds.
std::string Quoted(std::string_view value) {
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
    return quoted + '"';
}

}  // namespace

std::string NoDisplayLine(DisplayEnvironment environment, std::string_view program) {
    std::string line = "Zelnory needs a display for its window: ";
    const bool x11 = IsSet(environment.display);
    const bool wayland = IsSet(environment.wayland_display);
    if (!x11 && !wayland) {
        line += "neither DISPLAY nor WAYLAND_DISPLAY is set.";
    } else {
        line += "none answers at ";
        if (wayland) line += "WAYLAND_DISPLAY=" + Quoted(environment.wayland_display);
        if (wayland && x11) line += " or ";
        if (x11) line += "DISPLAY=" + Quoted(environment.display);
        line += ".";
    }
    line +=
        // the pause lets the X server come up before the program asks it for a window
        " Start it from a desktop session, or on an X server of its own: Xvfb :99 & sleep 2; "
        "DISPLAY=:99 dbus-run-session ";
    line += program;
    return line;
}

}  // namespace zelnory::linux_host
