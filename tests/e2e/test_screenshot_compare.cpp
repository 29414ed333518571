// The comparison the sample smoke tests rely on: small differences pass,
// a changed area fails.
#include "screenshot_compare.hpp"

namespace {

// The 64 by 32 picture goes through a PNG encode and decode, so the comparison sees pixels as read
// from a file.
PngImage image(const std::function<PngPixel(unsigned, unsigned)>& colour) {
    return decode_png(encode_png(64, 32, colour));
}

TEST(ScreenshotCompare, ToleratesSmallDifferencesButNotAChangedArea) {
    PngImage reference = image([](unsigned x, unsigned y) { return PngPixel{int(x * 3), int(y * 5), 90}; });
    PngImage nudged = image([](unsigned x, unsigned y) { return PngPixel{int(x * 3) + 4, int(y * 5), 86}; });
    PngImage changed = image([](unsigned x, unsigned y) {
        return x >= 10 && x < 14 && y >= 20 && y < 22 ? PngPixel{255, 255, 255} : PngPixel{int(x * 3), int(y * 5), 90};
    });

    // nudged is 4 higher in red and 4 lower in blue. With a tolerance of 12 no pixel counts as
    // differing, and the largest difference is 4.
    ScreenshotDifference same = screenshot_difference(nudged, reference, 12);
    EXPECT_EQ(same.differing, 0u);
    EXPECT_EQ(same.largest, 4);

    ScreenshotDifference d = screenshot_difference(changed, reference, 12);
    // Columns 10 to 13 and rows 20 to 21 turn white: 4 × 2 = 8 pixels, and the first is at (10,
    // 20).
    EXPECT_EQ(d.differing, 8u);
    EXPECT_EQ(d.first_x, 10u);
    EXPECT_EQ(d.first_y, 20u);
}

}  // namespace
