#include "host/linux/http_version.h"

#include <glib.h>

namespace zelnory::linux_host {

void SpeakHttp1Only() {
    // libsoup's own switch, read by every session it makes, ours and the engine's
    g_setenv("SOUP_FORCE_HTTP1", "1", TRUE);
}

}  // namespace zelnory::linux_host
