/*
 * Finds the running program through /proc, falling back to a bare name.
 */
#include "host/linux/executable_path.h"

#include <glib.h>

namespace zelnory::linux_host {

std::string ExecutablePath() {
    g_autofree char* path = g_file_read_link("/proc/self/exe", nullptr);
    return path ? path : "zelnory";
}

}  // namespace zelnory::linux_host
