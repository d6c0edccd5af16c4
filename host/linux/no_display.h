// What a person reads when the program finds no display to open its window on.
#pragma once

#include <string>
#include <string_view>

namespace zelnory::linux_host {

// The environment's say on displays: the values of DISPLAY and WAYLAND_DISPLAY, null where
// unset.
struct DisplayEnvironment {
    const char* display = nullptr;
    const char* wayland_display = nullptr;
};

// One line: what is missing (no display named, or the one named does not answer) and how to
// run `program` all the same, on an X server of its own.
std::string NoDisplayLine(DisplayEnvironment environment, std::string_view program);

}  // namespace zelnory::linux_host
