// Content types of the files of the asset tree: by extension, then by the file's first bytes.
#pragma once

#include <string>
#include <string_view>

namespace zelnory {

std::string ContentTypeFor(std::string_view tree_path, std::string_view data);

}  // namespace zelnory
