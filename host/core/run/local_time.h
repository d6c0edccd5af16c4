// The local wall-clock time, for the standard log's line prefix.
#pragma once

#include <ctime>

namespace zelnory {

// Zero-filled when the C library cannot convert the current time.
std::tm LocalTimeNow();

}  // namespace zelnory
