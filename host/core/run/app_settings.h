// What the entry point hands to the run operation, and the start-up context the shell hands
// back to the start-up hook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/page_origin/asset_tree.h"

namespace zelnory {

struct Colour {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    std::uint8_t alpha = 255;
};

// Opaque to the program; never cancelled. Through it the shell's services can be reached.
struct StartupContext {
    std::shared_ptr<void> services;
    bool debug = false;
    bool developer_tools = false;
    bool production = true;
};

struct AppSettings {
    std::string title;
    int width = 0;
    int height = 0;
    Colour background;
    const AssetTree* assets = nullptr;
    std::function<void(StartupContext)> on_startup;
    std::vector<std::shared_ptr<void>> bound_objects;
};

// Fills in a width or height the entry point left at zero (or below): 1024 x 768.
AppSettings CompleteAppSettings(AppSettings settings);

}  // namespace zelnory
