// Size and place arithmetic of the main window, in physical pixels.
#pragma once

namespace zelnory {

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowPoint {
    int x = 0;
    int y = 0;
};

struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A size in 1/96 inch scaled to the window's DPI, truncated.
WindowSize ScaleWindowSize(int width, int height, int dpi_x, int dpi_y);

// Top left corner that centres a window of the given outer size on the work area.
// Not clamped: a window larger than the work area reaches past it on both sides.
WindowPoint CentreInWorkArea(const WorkArea& area, int outer_width, int outer_height);

}  // namespace zelnory
