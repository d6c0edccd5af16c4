#include "host/core/session/painting_choice.h"

#include <algorithm>

namespace zelnory {

PaintingChoice ChoosePaintingFor(bool gpu_render_node) {
    if (gpu_render_node) return {.engine_defaults = true, .webgl = true};
    return {.engine_defaults = false, .webgl = false};
}

bool HasRenderNode(std::span<const std::string> device_names) {
    return std::ranges::any_of(device_names,
                               [](const std::string& name) { return name.starts_with("renderD"); });
}

}  // namespace zelnory
