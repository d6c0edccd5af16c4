/*
 * Checks how painting is chosen: with a GPU the engine's defaults and WebGL stay on, without one
 * both are off. HasRenderNode looks for a render node among a list of names.
 */
#include "host/core/session/painting_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelnory {
namespace {

TEST(ChoosePaintingFor, TheEnginesWayWithAGpuSoftwareWithoutWebGlWithout) {
    const auto with_gpu = ChoosePaintingFor(true);
    EXPECT_TRUE(with_gpu.engine_defaults);
    EXPECT_TRUE(with_gpu.webgl);
    const auto without = ChoosePaintingFor(false);
    EXPECT_FALSE(without.engine_defaults);
    EXPECT_FALSE(without.webgl);
}

TEST(HasRenderNode, OnlyARenderNodeCounts) {
    using Names = std::vector<std::string>;
    // The name must begin with renderD, so xrenderD128 and a bare render fail; renderD129 shows
    // that the number is not fixed.
    const struct {
        Names names;
        bool found;
    } cases[] = {
        {{}, false},
        {{"card0"}, false},  // a display controller, not a render node
        {{"by-path", "card0", "renderD128"}, true},
        {{"renderD129"}, true},
        {{"xrenderD128", "render"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasRenderNode(c.names), c.found) << c.names.size();
    }
}

}  // namespace
}  // namespace zelnory
