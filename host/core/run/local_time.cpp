#include "host/core/run/local_time.h"

#include <mutex>

namespace zelnory {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_MSC_VER)
    // MSVC deprecates std::localtime; its own variant fills our record instead.
    if (localtime_s(&local, &now) != 0) return std::tm{};
#else
    // std::localtime hands back a shared buffer: copy it out before anyone else converts.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const std::tm* converted = std::localtime(&now);
    if (converted == nullptr) return std::tm{};
    local = *converted;
#endif
    return local;
}

}  // namespace zelnory
