#include "host/core/run/app_settings.h"

namespace zelnory {

AppSettings CompleteAppSettings(AppSettings settings) {
    if (settings.width <= 0) settings.width = 1024;
    if (settings.height <= 0) settings.height = 768;
    return settings;
}

}  // namespace zelnory
