// The shell's own page-message protocol, spoken by its runtime script in pages of the page
// origin: the ready message, and requests to move or resize the window as if its caption or
// a border had been dragged.
#pragma once

#include <optional>
#include <string_view>

namespace zelnory {

enum class WindowEdge { Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };

struct ShellMessage {
    enum class Kind { Ready, Move, Resize };
    Kind kind = Kind::Ready;
    WindowEdge edge = WindowEdge::Top;  // with Resize
};

// "runtime:ready", "drag", "resize:<edge>" with edges such as "top" or "bottom-right";
// anything else is not a message of the protocol.
std::optional<ShellMessage> ParseShellMessage(std::string_view text);

// The host's answer to the ready message: the style names of drag regions.
inline constexpr std::string_view kDragStylesScript =
    "window.zelnory && window.zelnory.setDragStyles && "
    "window.zelnory.setDragStyles({drag: \"--zelnory-draggable\", value: \"drag\"});";

}  // namespace zelnory
