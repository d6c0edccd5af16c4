#include "host/linux/private_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "host/linux/errors.h"

namespace zelnory::linux_host {

Result<void> WritePrivateFile(const std::string& path, std::string_view text,
                              std::string_view what) {
    g_autofree char* folder = g_path_get_dirname(path.c_str());
    if (g_mkdir_with_parents(folder, 0700) != 0) return Fail("cannot make the folder of " + path);
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
        return std::unexpected(TakeGError(error, "cannot keep " + std::string{what}));
    }
    return {};
}

}  // namespace zelnory::linux_host
