#include "host/core/run/user_data_folder.h"

#include <cstddef>

namespace zelnory {

std::string UserDataFolder(std::string_view executable_path, std::string_view base_folder,
                           char separator) {
    const std::size_t last = executable_path.find_last_of("\\/");
    const std::string_view file_name =
        last == std::string_view::npos ? executable_path : executable_path.substr(last + 1);
    if (base_folder.empty()) return std::string(file_name);

    // Windows takes '/' as well; on Linux only '/' separates, so a backslash stays.
    while (!base_folder.empty() && (base_folder.back() == separator || base_folder.back() == '/')) {
        base_folder.remove_suffix(1);
    }
    return std::string(base_folder) + separator + std::string(file_name);
}

}  // namespace zelnory
