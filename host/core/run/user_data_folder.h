// Where the web view keeps its browser state: a folder named after the executable.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

// The executable's file name (extension included) inside base_folder, joined with one
// separator. An empty base_folder gives the bare file name, a relative path.
std::string UserDataFolder(std::string_view executable_path, std::string_view base_folder,
                           char separator);

}  // namespace zelnory
