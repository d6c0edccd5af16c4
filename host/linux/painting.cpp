#include "host/linux/painting.h"

#include <string>
#include <vector>

#include "host/core/session/painting_choice.h"

namespace zelnory::linux_host {

bool HasGpuRenderNode() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    std::vector<std::string> names;
    while (const char* name = g_dir_read_name(dir))
        names.emplace_back(name);
    g_dir_close(dir);
    return HasRenderNode(names);
}

void ChoosePainting(WebKitSettings* settings) {
    const auto choice = ChoosePaintingFor(HasGpuRenderNode());
    if (!choice.engine_defaults) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_settings_set_enable_webgl(settings, choice.webgl ? TRUE : FALSE);
}

}  // namespace zelnory::linux_host
