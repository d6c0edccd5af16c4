// Zelnory: a ttyd web terminal in a window of its own. No argument or configuration file is
// read; everything is fixed when the program is built.
#include <iostream>
#include <memory>

#include "app.h"
#include "host/shell.h"

int main() {
    auto app = std::make_shared<zelnory::App>();

    zelnory::AppSettings settings;
    settings.title = "Zelnory";
    settings.width = 1600;
    settings.height = 768;
    settings.background = {.red = 27, .green = 38, .blue = 54, .alpha = 1};
    settings.assets = &zelnory::EmbeddedAssetTree();
    settings.on_startup = [app](zelnory::StartupContext context) {
        app->startup(std::move(context));
    };
    settings.bound_objects = {app};

    // The run decides how it ends; a failed run is reported in one line with exit status 0.
    const zelnory::RunEnd end = zelnory::Run(std::move(settings));
    zelnory::WriteRunEnd(end, std::cout, std::cerr);
    return end.status;
}
