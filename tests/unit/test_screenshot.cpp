// Screenshots read back from a canvas texture on SDL's software renderer and
// written as PNG files below a temporary write directory.
#include <gtest/gtest.h>

#include <SDL.h>
#include <lodepng.h>
#include <physfs.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/logging/log.hpp"
#include "log_capture.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/render_context.hpp"

namespace fs = std::filesystem;

namespace {

struct Png {
    unsigned w = 0, h = 0;
    LodePNGColorType type = LCT_GREY;
    unsigned bit_depth = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[(y * w + x) * 4]; }
};

// Decodes as RGBA and reports what the file itself declares.
Png read_png(const fs::path& path) {
    Png png;
    std::vector<unsigned char> file;
    EXPECT_EQ(lodepng::load_file(file, path.string()), 0u) << path;
    lodepng::State state;
    EXPECT_EQ(lodepng::decode(png.rgba, png.w, png.h, state, file), 0u) << path;
    png.type = state.info_png.color.colortype;
    png.bit_depth = state.info_png.color.bitdepth;
    return png;
}

// A 1280 x 720 canvas texture filled with a known picture, and a write
// directory inside a temporary folder (with room beside it for escapes).
class Screenshot : public ::testing::Test {
protected:
    // SDL_Init(0) starts no subsystems. The log is set up once per process, then drained so each
    // test starts with an empty queue, which the counts from log_lines_mentioning depend on.
    void SetUp() override {
        SDL_Init(0);
        if (!log_is_initialized()) log_init();
        log_free_entries(log_take_all());
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. The
        // folder is kept as base so a path that escapes write_dir would land beside it, where the
        // test can look for it.
        char tmpl[] = "/tmp/korvex-shots-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        write_dir = base / "write";
        fs::create_directories(write_dir);
        // PhysFS may still be initialised by an earlier test, so it is shut down first. The write
        // directory is then set, and every screenshot path is resolved below write_dir.
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_setWriteDir(write_dir.c_str()), 0);

        // The surface only backs the software renderer. The canvas is a separate render-target
        // texture, and it is what screenshot_capture reads back.
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr);
        ctx.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ctx.renderer, nullptr);
        canvas = SDL_CreateTexture(ctx.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 1280, 720);
        ASSERT_NE(canvas, nullptr);
        // Background (10, 20, 30), a pure black block at (100, 100, 50, 40)
        // and a nearly black one at (300, 300, 10, 10).
        SDL_SetRenderTarget(ctx.renderer, canvas);
        SDL_SetRenderDrawColor(ctx.renderer, 10, 20, 30, 255);
        SDL_RenderClear(ctx.renderer);
        fill({100, 100, 50, 40}, 0, 0, 0);
        fill({300, 300, 10, 10}, 2, 1, 3);
        // The default target is restored here so the first test can check that a capture leaves it
        // as null.
        SDL_SetRenderTarget(ctx.renderer, nullptr);
    }
    // Resources are destroyed in reverse order of creation: the texture before the renderer that
    // made it, and the renderer before the surface it draws into. Removing base also deletes every
    // PNG written below it.
    void TearDown() override {
        if (canvas) SDL_DestroyTexture(canvas);
        if (ctx.renderer) SDL_DestroyRenderer(ctx.renderer);
        if (surface) SDL_FreeSurface(surface);
        PHYSFS_deinit();
        fs::remove_all(base);
        log_free_entries(log_take_all());
    }
    void fill(SDL_Rect r, uint8_t red, uint8_t green, uint8_t blue) {
        SDL_SetRenderDrawColor(ctx.renderer, red, green, blue, 255);
        SDL_RenderFillRect(ctx.renderer, &r);
    }
    // Counts every entry at any depth, directories included, so an empty directory created by a
    // refused capture would still raise the count.
    size_t files_below(const fs::path& dir) {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) n++;
        return n;
    }

    fs::path base, write_dir;
    SDL_Surface* surface = nullptr;
    SDL_Texture* canvas = nullptr;
    RenderContext ctx;
};

// The tolerance of 0 keys only exact (0, 0, 0) pixels. The three nested directories do not exist
// beforehand, so the capture has to create them.
TEST_F(Screenshot, WholeFrameWithBlackKeyedOutIntoNestedDirectories) {
    ScreenshotKey key;  // (0, 0, 0), key alpha 0
    key.a = 0;
    key.tolerance = 0;
    ASSERT_TRUE(screenshot_capture(&ctx, canvas, {0, 0, 1280, 720}, key, "shots/2024/run/frame.png"));
    EXPECT_EQ(SDL_GetRenderTarget(ctx.renderer), nullptr) << "the target is restored";

    Png png = read_png(write_dir / "shots/2024/run/frame.png");
    EXPECT_EQ(png.w, 1280u);
    EXPECT_EQ(png.h, 720u);
    EXPECT_EQ(png.type, LCT_RGBA);
    EXPECT_EQ(png.bit_depth, 8u);
    const unsigned char* bg = png.at(0, 0);
    EXPECT_EQ(std::vector<int>(bg, bg + 4), (std::vector<int>{10, 20, 30, 255}));
    // (120, 120) lies inside the black block, which covers x 100..149 and y 100..139.
    const unsigned char* keyed = png.at(120, 120);
    EXPECT_EQ(std::vector<int>(keyed, keyed + 4), (std::vector<int>{0, 0, 0, 0}));
    // (305, 305) lies in the (2, 1, 3) block. It differs from the key by up to 3 per channel, so
    // at tolerance 0 it keeps full alpha.
    const unsigned char* near_black = png.at(305, 305);
    EXPECT_EQ(std::vector<int>(near_black, near_black + 4), (std::vector<int>{2, 1, 3, 255})) << "tolerance 0";
    // An SDL_Rect with x 100 and w 50 ends at column 149, so column 150 is already background.
    EXPECT_EQ(png.at(150, 120)[3], 255) << "just right of the block";

    // An existing file is replaced.
    ASSERT_TRUE(screenshot_capture(&ctx, canvas, {0, 0, 4, 2}, ScreenshotKey{}, "shots/2024/run/frame.png"));
    // A width of 4 shows that the second capture rewrote the file rather than leaving the
    // 1280-wide one in place.
    EXPECT_EQ(read_png(write_dir / "shots/2024/run/frame.png").w, 4u);
}

// Pixel (px, py) of the PNG maps to canvas (95 + px, 98 + py). For example, (5, 2) maps to (100,
// 100), the block's top-left corner.
TEST_F(Screenshot, SubRectanglesReadThatPartOfTheCanvas) {
    ASSERT_TRUE(screenshot_capture(&ctx, canvas, {95, 98, 10, 4}, ScreenshotKey{}, "part.png"));
    Png png = read_png(write_dir / "part.png");
    ASSERT_EQ(png.w, 10u);
    ASSERT_EQ(png.h, 4u);
    EXPECT_EQ(png.at(0, 0)[0], 10);  // canvas (95, 98): background
    EXPECT_EQ(png.at(4, 1)[0], 10);  // canvas (99, 99)
    EXPECT_EQ(png.at(5, 2)[0], 0);   // canvas (100, 100): the black block
    EXPECT_EQ(png.at(5, 2)[3], 255) << "no key given";

    // Reaching past the canvas: the part outside stays transparent.
    ASSERT_TRUE(screenshot_capture(&ctx, canvas, {1276, 0, 8, 1}, ScreenshotKey{}, "edge.png"));
    Png edge = read_png(write_dir / "edge.png");
    ASSERT_EQ(edge.w, 8u);
    EXPECT_EQ(edge.at(3, 0)[3], 255);
    EXPECT_EQ(edge.at(4, 0)[3], 0);

    // A zero width and a null canvas both fail before anything is written, as the two fs::exists
    // checks confirm.
    EXPECT_FALSE(screenshot_capture(&ctx, canvas, {0, 0, 0, 10}, ScreenshotKey{}, "zero.png"));
    EXPECT_FALSE(screenshot_capture(&ctx, nullptr, {0, 0, 10, 10}, ScreenshotKey{}, "nocanvas.png"));
    EXPECT_FALSE(fs::exists(write_dir / "zero.png"));
    EXPECT_FALSE(fs::exists(write_dir / "nocanvas.png"));
}

TEST(ScreenshotColorKey, ToleranceClampingAndKeyAlpha) {
    struct Case {
        ScreenshotKey key;
        std::vector<int> alphas;  // for the pixels below
    };
    // (10,10,10) (12,8,10) (13,10,10) (255,0,0) (255,255,255)
    const std::vector<uint8_t> pixels = {10, 10, 10, 200, 12, 8, 10, 200, 13, 10, 10, 200,
                                         255, 0, 0, 200, 255, 255, 255, 200};
    // Key fields are r, g, b, alpha and tolerance. A pixel is keyed when every channel is within
    // the tolerance of the clamped key. Keyed pixels take the key alpha truncated into 0..255, so
    // 77.8 gives 77 and 900 gives 255. Unkeyed pixels keep their alpha of 200. For example, (12,
    // 8, 10) against (10, 10, 10) differs by 2 in red and green, so it is keyed from tolerance 2
    // upward.
    const Case cases[] = {
        {{10, 10, 10, 0, 0}, {0, 200, 200, 200, 200}},
        {{10, 10, 10, 0, 2}, {0, 0, 200, 200, 200}},
        {{10, 10, 10, 0.9, 3}, {0, 0, 0, 200, 200}},     // key alpha below 1 is 0
        {{10, 10, 10, 77.8, 3}, {77, 77, 77, 200, 200}},
        {{10, 10, 10, 900, 2}, {255, 255, 200, 200, 200}},
        {{10, 10, 10, 0, -1}, {200, 200, 200, 200, 200}},  // negative tolerance keys nothing
        {{300, -5, -5, 0, 0}, {200, 200, 200, 0, 200}},    // key clamped to (255, 0, 0)
        {{128, 128, 128, 1, 127}, {1, 1, 1, 200, 1}},     // red 255 is in reach, green 0 is not
        {{128, 128, 128, 5, 128}, {5, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        // Each case works on a fresh copy, so an earlier case's alpha changes do not leak into the
        // next one.
        std::vector<uint8_t> p = pixels;
        screenshot_apply_color_key(p.data(), 5, c.key);
        std::vector<int> alphas;
        for (size_t i = 0; i < 5; i++) alphas.push_back(p[i * 4 + 3]);
        EXPECT_EQ(alphas, c.alphas) << c.key.r << "," << c.key.g << "," << c.key.b << " a=" << c.key.a
                                    << " tol=" << c.key.tolerance;
        // Byte 12 is the red channel of (255, 0, 0), which the clamped key turns transparent; the
        // colour byte must still read 255.
        EXPECT_EQ(p[3 * 4], 255) << "colours are never changed";
    }
}

TEST_F(Screenshot, PathsThatLeaveTheWriteDirectoryAreRefusedAndLogged) {
    const fs::path outside = base / "escaped.png";
    const std::string absolute = outside.string();
    // The refused paths are an absolute path, paths that climb above the root, the parent name
    // itself, the empty path, and names that end in a directory rather than a file.
    const char* refused[] = {absolute.c_str(), "../escaped.png", "shots/../../escaped.png", "..", "", "shots/",
                             "shots/."};
    for (const char* path : refused) {
        EXPECT_FALSE(screenshot_capture(&ctx, canvas, {0, 0, 8, 8}, ScreenshotKey{}, path)) << path;
        // Each refusal must log exactly one matching line. Expecting 1 on every pass relies on
        // lines from earlier passes not being counted again.
        EXPECT_EQ(log_lines_mentioning("refused"), 1) << path;
    }
    EXPECT_FALSE(screenshot_capture(&ctx, canvas, {0, 0, 8, 8}, ScreenshotKey{}, nullptr));
    EXPECT_FALSE(fs::exists(outside));
    // An empty write_dir shows that refusal happens before any parent directory is created.
    EXPECT_EQ(files_below(write_dir), 0u) << "no directory was made either";
    EXPECT_EQ(files_below(base), 1u) << "only the write directory itself";

    // Harmless segments are fine.
    EXPECT_TRUE(screenshot_capture(&ctx, canvas, {0, 0, 8, 8}, ScreenshotKey{}, "./a//b.png"));
    EXPECT_TRUE(fs::exists(write_dir / "a" / "b.png"));
}

}  // namespace
