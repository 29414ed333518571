/*
 * Compares a captured PNG with a stored reference image kept under the source tree. It counts the
 * pixels whose largest component difference exceeds a per-channel tolerance, and fails only when
 * more than an allowed share of the image differs. With KORVEX_UPDATE_SCREENSHOTS set to 1 the
 * capture is copied over the reference instead of being compared.
 */
#include "screenshot_compare.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "slurp.hpp"

namespace fs = std::filesystem;

namespace {

fs::path reference_path(const std::string& name) {
    return fs::path(KORVEX_SOURCE_DIR) / "tests" / "fixtures" / "screenshots" / (name + ".png");
}

}  // namespace

// Walks the shot's size, so the caller must check that both sizes match first. first_x and first_y
// hold the first differing pixel in row order. largest covers every pixel, including those within
// tolerance.
ScreenshotDifference screenshot_difference(const PngImage& shot, const PngImage& reference, int channel_tolerance) {
    ScreenshotDifference d;
    for (unsigned y = 0; y < shot.height; y++) {
        for (unsigned x = 0; x < shot.width; x++) {
            PngPixel a = shot.at(x, y), b = reference.at(x, y);
            int worst = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            d.largest = std::max(d.largest, worst);
            if (worst > channel_tolerance) {
                if (d.differing == 0) {
                    d.first_x = x;
                    d.first_y = y;
                }
                d.differing++;
            }
        }
    }
    return d;
}

::testing::AssertionResult matches_stored_screenshot(const std::string& shot_path, const std::string& name,
                                                     ScreenshotTolerance tolerance) {
    if (!fs::exists(shot_path)) return ::testing::AssertionFailure() << "no screenshot at " << shot_path;
    const fs::path reference_file = reference_path(name);
    const char* update = std::getenv("KORVEX_UPDATE_SCREENSHOTS");
    // Only the exact value "1" updates the reference, and the capture's existence has already been
    // checked above.
    if (update && std::string(update) == "1") {
        fs::create_directories(reference_file.parent_path());
        fs::copy_file(shot_path, reference_file, fs::copy_options::overwrite_existing);
        std::cerr << "reference screenshot written: " << reference_file << "\n";
        return ::testing::AssertionSuccess();
    }
    PngImage shot = decode_png(slurp(shot_path));
    if (!shot.ok()) return ::testing::AssertionFailure() << shot_path << ": " << shot.error;
    // Checked after decoding the shot, so a broken capture is reported before a missing reference.
    if (!fs::exists(reference_file)) {
        return ::testing::AssertionFailure() << "no reference " << reference_file
                                             << " (run once with KORVEX_UPDATE_SCREENSHOTS=1 to store " << shot_path
                                             << ")";
    }
    PngImage reference = decode_png(slurp(reference_file));
    if (!reference.ok()) return ::testing::AssertionFailure() << reference_file << ": " << reference.error;
    if (shot.width != reference.width || shot.height != reference.height) {
        return ::testing::AssertionFailure() << shot_path << " is " << shot.width << " x " << shot.height
                                             << ", the reference " << reference.width << " x " << reference.height;
    }
    ScreenshotDifference d = screenshot_difference(shot, reference, tolerance.channel);
    // For example, at 1280 x 720 with the default 0.002 the allowance is 1843.2 pixels, so 1843
    // differing pixels pass and 1844 fail. The message shows the allowance cut down to 1843.
    const double allowed = tolerance.differing_fraction * shot.width * shot.height;
    if (d.differing > allowed) {
        return ::testing::AssertionFailure()
               << shot_path << " differs from " << reference_file << " in " << d.differing << " pixels (allowed "
               << static_cast<unsigned>(allowed) << "), the first at (" << d.first_x << ", " << d.first_y
               << "), by up to " << d.largest;
    }
    return ::testing::AssertionSuccess();
}
