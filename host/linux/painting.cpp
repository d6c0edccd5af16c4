#include "host/linux/painting.h"

#include <string_view>

namespace zelnory::linux_host {

bool HasGpuRenderNode() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (std::string_view(name).starts_with("renderD")) {
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

void ChoosePainting(WebKitSettings* settings) {
    if (HasGpuRenderNode()) return;
    // Without a GPU, accelerated compositing and WebGL run on the CPU's GL rasteriser, frame
    // by frame, besides GTK's own drawing: painting the page in software halves the time from
    // a key to its echo and spares the web process a GL context. WebGL goes with it: under
    // this policy a page is offered WebGL yet its canvas is never shown, and a terminal page
    // (ttyd's draws with WebGL when offered it) would stay empty; without it, the page takes
    // its canvas renderer.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
}

}  // namespace zelnory::linux_host
