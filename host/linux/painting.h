// How the web view paints: through the GPU where the machine has one, in software where GL
// could only be software anyway.
#pragma once

#include <webkit/webkit.h>

namespace zelnory::linux_host {

// True when a GPU render node (/dev/dri/renderD*) is there, so that GL can run on hardware.
bool HasGpuRenderNode();

// WebKit's defaults with a GPU; software painting without WebGL otherwise.
void ChoosePainting(WebKitSettings* settings);

}  // namespace zelnory::linux_host
