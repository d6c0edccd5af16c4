#include "host/core/session/shell_messages.h"

#include <array>
#include <utility>

namespace zelnory {

std::optional<ShellMessage> ParseShellMessage(std::string_view text) {
    if (text == "runtime:ready") return ShellMessage{.kind = ShellMessage::Kind::Ready};
    if (text == "drag") return ShellMessage{.kind = ShellMessage::Kind::Move};
    constexpr std::string_view resize = "resize:";
    if (!text.starts_with(resize)) return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, WindowEdge>, 8> kEdges{{
        {"top", WindowEdge::Top},
        {"bottom", WindowEdge::Bottom},
        {"left", WindowEdge::Left},
        {"right", WindowEdge::Right},
        {"top-left", WindowEdge::TopLeft},
        {"top-right", WindowEdge::TopRight},
        {"bottom-left", WindowEdge::BottomLeft},
        {"bottom-right", WindowEdge::BottomRight},
    }};
    text.remove_prefix(resize.size());
    for (const auto& [name, edge] : kEdges) {
        if (text == name) return ShellMessage{.kind = ShellMessage::Kind::Resize, .edge = edge};
    }
    return std::nullopt;
}

}  // namespace zelnory
