// zelnory-icon-gen <description.txt> <out-dir>
// Writes zelnory-<N>.png for every icon size, icon-image.bin and icon-group.bin.
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/icon-gen/icon_gen.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return zelnory::icon::Run(args, std::cerr);
}
