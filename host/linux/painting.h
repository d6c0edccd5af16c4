// How the web view paints: through the GPU where the machine has one, in software where GL
// could only be software anyway.
#pragma once

#include <webkit/webkit.h>

namespace zelnory::linux_host {

// The names in /dev/dri, where GPU render nodes are.
bool HasGpuRenderNode();

// WebKit's defaults with a GPU; software painting without WebGL otherwise.
void ChoosePainting(WebKitSettings* settings);

}  // namespace zelnory::linux_host
