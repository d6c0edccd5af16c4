// How the web view paints, decided from what the machine offers: through the GPU where it has
// one, in software where GL could only be software anyway.
#pragma once

#include <span>
#include <string>

namespace zelnory {

struct PaintingChoice {
    bool engine_defaults = true;  // the engine paints as it decides, through the GPU
    bool webgl = true;
};

// Without a GPU, accelerated compositing and WebGL run on the CPU's GL rasteriser, frame by
// frame, besides the toolkit's own drawing: painting the page in software halves the time from
// a key to its echo and spares the web process a GL context. WebGL goes with it: offered WebGL
// yet painted in software, a page's WebGL canvas is never shown, and a terminal page (ttyd's
// draws with WebGL when offered it) would stay empty; without it, the page takes its canvas
// renderer.
PaintingChoice ChoosePaintingFor(bool gpu_render_node);

// Whether the names in /dev/dri include a GPU render node ("renderD128").
bool HasRenderNode(std::span<const std::string> device_names);

}  // namespace zelnory
