#include "host/linux/private_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "host/linux/errors.h"

namespace zelnory::linux_host {

Result<std::optional<std::string>> ReadPrivateFile(const std::string& path,
                                                   std::string_view operation) {
    g_autofree char* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, &length, &error)) {
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        auto failure = TakeGError(error, operation);
        if (missing) return std::optional<std::string>{};
        return std::unexpected(std::move(failure));
    }
    return std::optional<std::string>{std::string(text, length)};
}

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
