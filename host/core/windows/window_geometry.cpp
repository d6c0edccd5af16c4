#include "host/core/windows/window_geometry.h"

#include <cstdint>

namespace zelnory {

WindowSize ScaleWindowSize(int width, int height, int dpi_x, int dpi_y) {
    // 64-bit intermediates so that large sizes at high DPI cannot overflow.
    return {static_cast<int>(static_cast<int64_t>(width) * dpi_x / 96),
            static_cast<int>(static_cast<int64_t>(height) * dpi_y / 96)};
}

WindowPoint CentreInWorkArea(const WorkArea& area, int outer_width, int outer_height) {
    // Half of the extent, not the mean of the edges: the two round differently on
    // monitors left of or above the primary one.
    return {area.left + (area.right - area.left) / 2 - outer_width / 2,
            area.top + (area.bottom - area.top) / 2 - outer_height / 2};
}

}  // namespace zelnory
