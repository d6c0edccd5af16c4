#include "host/linux/executable_path.h"

#include <glib.h>

namespace zelnory::linux_host {

std::string ExecutablePath() {
    char* path = g_file_read_link("/proc/self/exe", nullptr);
    std::string text = path ? path : "zelnory";
    g_free(path);
    return text;
}

}  // namespace zelnory::linux_host
