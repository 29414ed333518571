/*
 * Checks choose_window_size over a table of canvas and display sizes. With a display, each
 * expected window keeps the canvas's shape, is no larger than the canvas, and shrinks to fit a
 * display that is smaller in either direction. With no display, the logical size comes back
 * unchanged.
 */
#include <gtest/gtest.h>

#include "engine/render/window_size.hpp"

namespace {

struct WindowCase {
    int logical_w, logical_h;
    int display_w, display_h;
    int want_w, want_h;
};

class WindowSizeRule : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowSizeRule, FitsTheDisplayAndKeepsTheShape) {
    const WindowCase& c = GetParam();
    WindowSize size = choose_window_size(c.logical_w, c.logical_h, true, c.display_w, c.display_h);
    EXPECT_EQ(size.w, c.want_w);
    EXPECT_EQ(size.h, c.want_h);
    // These bounds are checked apart from the table, so they hold whatever the expected values
    // say.
    EXPECT_LE(size.w, c.display_w);
    EXPECT_LE(size.h, c.display_h);
}

// Where one display side limits, the other side is scaled by the same ratio and the fraction is
// dropped: 700 * 1280 / 720 = 1244.4 gives 1244, and 1080 * 720 / 1280 = 607.5 gives 607.
INSTANTIATE_TEST_SUITE_P(
    Displays, WindowSizeRule,
    ::testing::Values(
        // Landscape canvas.
        WindowCase{1280, 720, 1920, 1080, 1280, 720},  // larger display: exactly the canvas
        WindowCase{1280, 720, 1280, 720, 1280, 720},   // equal display
        WindowCase{1280, 720, 1280, 800, 1280, 720},   // as wide, taller
        WindowCase{1280, 720, 1366, 768, 1280, 720},
        WindowCase{1280, 720, 1024, 768, 1024, 576},   // the dummy video driver's display
        WindowCase{1280, 720, 800, 600, 800, 450},
        WindowCase{1280, 720, 640, 480, 640, 360},
        WindowCase{1280, 720, 1600, 700, 1244, 700},   // wide but short: height limits
        WindowCase{1280, 720, 1920, 720, 1280, 720},   // height reaches the display: recomputed, same size
        // Portrait canvas.
        WindowCase{720, 1280, 1920, 1080, 607, 1080},
        WindowCase{720, 1280, 1080, 1920, 720, 1280},
        WindowCase{720, 1280, 720, 1280, 720, 1280},
        WindowCase{720, 1280, 600, 800, 450, 800},
        WindowCase{720, 1280, 1024, 768, 432, 768}));

TEST(WindowSizeRuleWithoutDisplay, KeepsTheLogicalSize) {
    WindowSize size = choose_window_size(1280, 720, false, 0, 0);
    EXPECT_EQ(size.w, 1280);
    EXPECT_EQ(size.h, 720);
}

}  // namespace
