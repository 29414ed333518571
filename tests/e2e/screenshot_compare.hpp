// Screenshots compared with stored ones: a smoke test of a game checks that
// it still draws what it drew when the reference was taken, without
// failing on the odd pixel a font rasteriser or blend rounding moves.
#pragma once

#include <string>

#include "engine_fixture.hpp"

struct ScreenshotTolerance {
    int channel = 12;                     // largest difference in any component that still counts as equal
    double differing_fraction = 0.002;    // share of pixels allowed to differ by more
};

struct ScreenshotDifference {
    unsigned differing = 0;   // pixels further apart than the channel tolerance
    int largest = 0;          // largest component difference seen
    unsigned first_x = 0, first_y = 0;
};

// Pixel-by-pixel difference of two images of the same size.
ScreenshotDifference screenshot_difference(const PngImage& shot, const PngImage& reference, int channel_tolerance);

// The PNG file at shot_path against tests/fixtures/screenshots/<name>.png.
// With KORVEX_UPDATE_SCREENSHOTS=1 in the environment the shot becomes the
// new reference instead (look at it before committing it).
::testing::AssertionResult matches_stored_screenshot(const std::string& shot_path, const std::string& name,
                                                     ScreenshotTolerance tolerance = {});
