// Runs the host's runtime lookup against the real registry and file system of the Wine
// prefix and prints its outcome on one line: "found <library> <version>", "not found" or
// "error <text>".
#include <cstdio>

#include "host/windows/registry.h"

int main() {
    const auto found = zelnory::windows_host::FindInstalledRuntime();
    if (!found) {
        std::printf("error %s\n", found.error().message.c_str());
    } else if (!*found) {
        std::printf("not found\n");
    } else {
        std::printf("found %s %s\n", (*found)->library_path.c_str(),
                    zelnory::RuntimeVersionText((*found)->version).c_str());
    }
    return 0;
}
