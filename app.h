// The program's one application object.
#pragma once

#include <optional>

#include "host/shell.h"

namespace zelnory {

struct App {
    std::optional<StartupContext> ctx;  // set once by startup; nothing reads it

    void startup(StartupContext context) { ctx = std::move(context); }
};

}  // namespace zelnory
