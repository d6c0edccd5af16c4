/*
 * These tests check the arithmetic for sizing and placing a window: scaling a size by the DPI of
 * each axis, and centring a size in a monitor's work area. Both functions are called with plain
 * integers, so no real window or monitor is involved.
 */
#include "host/core/windows/window_geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace zelnory {
namespace {

TEST(ScaleWindowSize, ScalesEachAxisByItsDpiAndTruncates) {
    struct Case {
        int width, height, dpi_x, dpi_y;
        WindowSize expected;
    };
    // 96 DPI leaves a size unchanged. The odd row tells truncation from rounding: 767 * 120 / 96
    // is 958.75 and must give 958.
    const Case cases[] = {
        {1600, 768, 96, 96, {1600, 768}},    {1600, 768, 120, 120, {2000, 960}},
        {1600, 768, 144, 144, {2400, 1152}}, {1600, 768, 168, 168, {2800, 1344}},
        {1600, 768, 120, 96, {2000, 768}},   {1601, 767, 120, 120, {2001, 958}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.dpi_x) + "/" + std::to_string(c.dpi_y));
        const WindowSize size = ScaleWindowSize(c.width, c.height, c.dpi_x, c.dpi_y);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
}

TEST(CentreInWorkArea, CentresWithoutClamping) {
    struct Case {
        std::string name;
        WorkArea area;
        int width, height;
        WindowPoint expected;
    };
    // A window larger than the area gets an origin outside it: (1366 - 1600) / 2 = -117. In the
    // last row the width is 1365, so x is -1366 + 682 - 800 = -1484.
    const Case cases[] = {
        {"larger than a 1366x728 work area", {0, 0, 1366, 728}, 1600, 768, {-117, -20}},
        {"smaller than the work area", {0, 0, 1920, 1040}, 1600, 768, {160, 136}},
        {"monitor right of the primary", {1920, 0, 3840, 1040}, 1600, 768, {2080, 136}},
        // Halving the extent, not averaging the edges: (-1366 + -1) / 2 would give -683.
        {"monitor left of and above the primary, odd sizes",
         {-1366, -7, -1, 720},
         1601,
         767,
         {-1484, -27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPoint point = CentreInWorkArea(c.area, c.width, c.height);
        EXPECT_EQ(point.x, c.expected.x);
        EXPECT_EQ(point.y, c.expected.y);
    }
}

}  // namespace
}  // namespace zelnory
