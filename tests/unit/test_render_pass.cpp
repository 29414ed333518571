// Frames of draw records executed on SDL's software renderer over a memory
// surface, checked pixel by pixel: the coordinate transform, clears and
// colours, blend modes, render targets, catch-up and replay, screenshots,
// HD scaling with letterbox bars, sprites (tiles, sources, rotation, flips,
// tint) and triangles. Fixture images are PNGs written by the tests into a
// folder mounted in the virtual file system.
#include <gtest/gtest.h>

#include <SDL.h>
#include <lodepng.h>
#include <physfs.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/logging/log.hpp"
#include "log_capture.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/canvas.hpp"
#include "engine/render/frame_executor.hpp"
#include "engine/render/render_pass.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"

namespace fs = std::filesystem;

namespace {

// Colour of one pixel as plain ints, so tests can pass channels outside 0-255 (300, -1, 999) and
// check how the executor clamps them. Alpha defaults to 255, so a three-value initialiser means
// opaque. Equality compares all four channels, including alpha.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Prints as (r,g,b,a), so gtest failure messages from EXPECT_EQ and area_is show readable colours.
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Compares only red, green and blue, each within the tolerance, and ignores alpha. It is for
// blended results where rounding can differ by a step: with tolerance 2, 148 matches 150 but 147
// does not.
bool near(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

constexpr Rgba kBlack{0, 0, 0};
constexpr Rgba kRed{255, 0, 0};
constexpr Rgba kGreen{0, 255, 0};
constexpr Rgba kBlue{0, 0, 255};
constexpr Rgba kYellow{255, 255, 0};
constexpr Rgba kWhite{255, 255, 255};
// No draw in the tests uses this grey, so a window still grey after a frame shows that the frame
// drew nothing to it.
constexpr Rgba kGrey{90, 90, 90};

// Packs RGBA bytes row by row from the colour callback, top row first, encodes them as a PNG and
// writes the file. Channels are cast to unsigned char, so callers must keep them within 0-255.
void write_png(const fs::path& path, int w, int h, const std::function<Rgba(int x, int y)>& colour) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            Rgba c = colour(x, y);
            pixels.insert(pixels.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                         static_cast<unsigned char>(c.b), static_cast<unsigned char>(c.a)});
        }
    }
    std::vector<unsigned char> png;
    // ASSERT_EQ inside a void helper returns from this helper only. A failed encode skips writing
    // the file, and the calling test goes on and fails when it loads the image.
    ASSERT_EQ(lodepng::encode(png, pixels.data(), w, h), 0u);
    // The temporary root starts empty, so folders such as "sprites" must be created before the
    // file can be opened.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Cell (cx, cy) of a 4 x 4 grid, counted from the top-left.
Rgba cell_colour(int cx, int cy) { return {20 + cx * 60, 20 + cy * 60, 100}; }

// Decoded image as lodepng returns it: rows top first, four bytes per pixel, no padding.
struct Png {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> rgba;
    Rgba at(unsigned x, unsigned y) const {
        // The byte offset is (y * w + x) * 4, widened to size_t before multiplying; for example,
        // (1279, 0) in a 1280-wide image starts at byte 5116.
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Uses EXPECT rather than ASSERT so the helper can return a value. A failed decode is reported
// with the path, and the callers' size assertions then stop the test.
Png read_png(const fs::path& path) {
    Png png;
    EXPECT_EQ(lodepng::decode(png.rgba, png.w, png.h, path.string()), 0u) << path;
    return png;
}

// A frame of records in the order a frame carries them.
class Frame {
public:
    // Each frame starts with two 32-bit words, a zero and kFrameFormatVersion, before any record.
    // Records then follow in the order the builder methods are called.
    Frame() {
        command_buffer_write_i32(&buffer_, 0);
        command_buffer_write_i32(&buffer_, kFrameFormatVersion);
    }
    // The writers grow buffer_.data, and it is released here with SDL_free. Copying is deleted so
    // that two Frames never free the same block.
    ~Frame() { SDL_free(buffer_.data); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The default origin (0, 720) puts canvas y = 0 on the window's bottom row, which is what most
    // tests assume. (640, 360) is used to test a centred grid. The third field is always written
    // as 1.
    Frame& grid(float x = 0, float y = 720) {
        draw_write_grid_origin(&buffer_, {x, y, 1});
        return *this;
    }
    // The pass count must match the number of target and window passes written after it.
    // ReadErrorFailsOnlyThatExecution breaks this on purpose with a cut frame. The screenshot flag
    // goes with a screenshot record after the last pass.
    Frame& block(int passes, bool screenshot = false) {
        draw_write_pass_block(&buffer_, {passes, screenshot});
        return *this;
    }
    // A window pass always declares the 1280 x 720 canvas and leaves the header's target name
    // unset. With clear_before_render true, the pass starts from the clear colour.
    Frame& window(Rgba clear, bool clear_before_render = true) {
        DrawPassHeader h;
        h.clear_r = clear.r;
        h.clear_g = clear.g;
        h.clear_b = clear.b;
        h.clear_a = clear.a;
        h.width = 1280;
        h.height = 720;
        h.clear_before_render = clear_before_render;
        draw_write_pass_header(&buffer_, h);
        return *this;
    }
    // A named render target of w x h canvas units. Without clear_before_render, it keeps what
    // earlier frames drew into it. The catch-up test shows that a transient target has no texture
    // once the frame is done.
    Frame& target(std::string_view name, int w, int h, Rgba clear, bool clear_before_render = true,
                  bool transient = false) {
        DrawPassHeader p;
        p.clear_r = clear.r;
        p.clear_g = clear.g;
        p.clear_b = clear.b;
        p.clear_a = clear.a;
        p.target = name;
        p.width = w;
        p.height = h;
        p.transient = transient;
        p.clear_before_render = clear_before_render;
        draw_write_pass_header(&buffer_, p);
        return *this;
    }
    // Solids, borders and lines write 0 for the field after y. Only solids let a test choose the
    // blend mode, and it defaults to alpha blending.
    Frame& solid(float x, float y, float w, float h, Rgba c, int blend = DRAW_BLEND_ALPHA) {
        draw_write_solid(&buffer_, {x, y, 0, w, h, c.r, c.g, c.b, c.a, blend});
        return *this;
    }
    Frame& border(float x, float y, float w, float h, Rgba c) {
        draw_write_border(&buffer_, {x, y, 0, w, h, c.r, c.g, c.b, c.a, DRAW_BLEND_ALPHA});
        return *this;
    }
    Frame& line(float x, float y, float x2, float y2, Rgba c) {
        draw_write_line(&buffer_, {x, y, 0, x2, y2, c.r, c.g, c.b, c.a, DRAW_BLEND_ALPHA});
        return *this;
    }
    Frame& sprite(const DrawSprite& s) {
        draw_write_sprite(&buffer_, s);
        return *this;
    }
    Frame& triangle(const DrawTriangle& t) {
        draw_write_triangle(&buffer_, t);
        return *this;
    }
    // Closes the pass opened by the latest window or target call. Leaving it out makes a cut
    // frame, as the read-error test does.
    Frame& end() {
        draw_write_end_pass(&buffer_);
        return *this;
    }
    // The path is relative to the write directory. The rectangle is in canvas units: the
    // screenshot tests pass (0, 0, 1280, 720) and get a 1280 x 720 PNG even at scale 2.
    Frame& screenshot(std::string_view path, float x, float y, float w, float h, int tolerance = -1) {
        DrawScreenshot s;
        s.path = path;
        s.x = x;
        s.y = y;
        s.w = w;
        s.h = h;
        s.tolerance = tolerance;
        s.key_a = 255;
        draw_write_screenshot(&buffer_, s);
        return *this;
    }
    // The tests put this record before the pass block. It unloads the named texture once, and
    // catch-up runs it too.
    Frame& unload(std::string_view path) {
        draw_write_unload_texture(&buffer_, {path});
        return *this;
    }
    Frame& mouse_grab(int mode) {
        draw_write_mouse_grab(&buffer_, {mode});
        return *this;
    }
    // Appends a raw word with no record framing, so a test can leave bytes the reader does not
    // expect after the last pass.
    Frame& word(int32_t value) {
        command_buffer_write_i32(&buffer_, value);
        return *this;
    }
    // render_execute_frame reads the buffer without consuming it: several tests execute the same
    // Frame twice.
    CommandBuffer* get() { return &buffer_; }

private:
    CommandBuffer buffer_;
};

// Every other DrawSprite field keeps its default, which the tests rely on to mean the whole image,
// unrotated, unflipped and untinted.
DrawSprite sprite_at(const char* path, float x, float y, float w, float h) {
    DrawSprite s;
    s.path = path;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    return s;
}

// A context whose renderer draws into a memory surface (the "window"), with
// the texture table, and a game folder mounted in the virtual file system
// that is also the write directory.
class RenderPass : public ::testing::Test {
protected:
    // Each step depends on the one before. The log is drained so each test counts only its own
    // lines. A fresh folder is mounted as both the read root and the write directory, so
    // screenshots land under root. The renderer is made last, once the folder is mounted.
    void SetUp() override {
        SDL_Init(0);
        if (!log_is_initialized()) log_init();
        log_free_entries(log_take_all());
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the created directory's real name
        // when root copies it.
        char tmpl[] = "/tmp/korvex-render-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // PHYSFS_init fails when the library is already initialised, so any state a previous test
        // left is torn down first.
        if (PHYSFS_isInit()) PHYSFS_deinit();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        // Mounting at a null mount point places root at the top of the virtual tree, so
        // "sprites/cells.png" resolves to root/sprites/cells.png.
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        ASSERT_NE(PHYSFS_setWriteDir(root.c_str()), 0);
        make_renderer(1280, 720);
    }
    // Textures and the renderer go before PhysFS and the folder they came from. The log is drained
    // so that no lines leak into the next test.
    void TearDown() override {
        destroy_renderer();
        PHYSFS_deinit();
        fs::remove_all(root);
        log_free_entries(log_take_all());
    }

    // A new surface and renderer; hd and allscreen as the game's metadata
    // would set them.
    void make_renderer(int w, int h, bool hd = false, bool allscreen = false, int max_scale = 100) {
        // Any earlier renderer is destroyed first, so a test can switch size or HD mode partway
        // through. The hd, allscreen and max-scale flags are set before canvas_compute_scaling so
        // that the scale and offsets reflect them. The final black fill gives every test a known
        // starting window.
        destroy_renderer();
        // RGBA32 stores bytes as r, g, b, a in memory on every platform, which is the order
        // pixel() reads directly.
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr);
        ctx.renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(ctx.renderer, nullptr);
        ctx.window_w = w;
        ctx.window_h = h;
        // The texture table is made from ctx after ctx.renderer is set, so its textures belong to
        // this renderer.
        ASSERT_TRUE(texture_table_create(&ctx)) << SDL_GetError();
        canvas_init(&ctx);
        RenderPassState* state = render_pass_state(&ctx);
        state->hd = hd;
        state->allscreen = allscreen;
        state->allscreen_max_scale = max_scale;
        // At 1366 x 768 in HD, the letterbox test expects offsets of 43 and 24, which are half of
        // 1366 - 1280 and half of 768 - 720.
        canvas_compute_scaling(&ctx);
        fill(kBlack);
    }
    // Each step is skipped when its object was never made, so this can run before the first
    // make_renderer and again in TearDown.
    void destroy_renderer() {
        if (ctx.textures) texture_table_destroy(&ctx);
        if (ctx.renderer) SDL_DestroyRenderer(ctx.renderer);
        if (surface) SDL_FreeSurface(surface);
        ctx.renderer = nullptr;
        surface = nullptr;
    }

    // Clears the window itself, not any target left bound, with an opaque colour. The flush makes
    // the software renderer write to the surface before pixels are read.
    void fill(Rgba c) {
        SDL_SetRenderTarget(ctx.renderer, nullptr);
        SDL_SetRenderDrawColor(ctx.renderer, c.r, c.g, c.b, 255);
        SDL_RenderClear(ctx.renderer);
        SDL_RenderFlush(ctx.renderer);
    }

    // The flush makes the software renderer put any queued drawing into the surface before the
    // test reads it. The return value is whatever render_execute_frame reports.
    bool execute(Frame& frame, bool catch_up = false) {
        bool ok = render_execute_frame(&ctx, frame.get(), catch_up);
        SDL_RenderFlush(ctx.renderer);
        return ok;
    }

    // A pixel of the window surface, in output pixels.
    Rgba pixel(int x, int y) const {
        // Rows are pitch bytes apart and pixels are 4 bytes wide. Coordinates are not checked
        // against the surface size.
        const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    // Every pixel of the rectangle equals c (first offender reported).
    ::testing::AssertionResult area_is(int x, int y, int w, int h, Rgba c) const {
        // Scans row by row and stops at the first mismatch. Equality is exact and includes alpha.
        // Returning an AssertionResult lets EXPECT_TRUE print the pixel's position and both
        // colours.
        for (int j = y; j < y + h; j++) {
            for (int i = x; i < x + w; i++) {
                if (!(pixel(i, j) == c)) {
                    return ::testing::AssertionFailure() << "pixel (" << i << ", " << j << ") is " << pixel(i, j)
                                                         << ", expected " << c;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    // A 4 x 4 grid of 16-pixel cells (32-pixel at scale 2), a 32 x 16 image
    // red on the left and green on the right, white, and a 64 x 64 image
    // blue above yellow.
    void write_fixture_images() {
        // The @200 file is the 200 % variant: twice the pixels per cell with the same 4 x 4
        // layout. The tests read it with image_scale 200.
        write_png(root / "sprites/cells.png", 64, 64, [](int x, int y) { return cell_colour(x / 16, y / 16); });
        write_png(root / "sprites/cells@200.png", 128, 128, [](int x, int y) { return cell_colour(x / 32, y / 32); });
        // Drawn at 64 x 32 in the tests, each 16-pixel half becomes a 32-pixel block, which makes
        // flips and rotation easy to see.
        write_png(root / "sprites/halves.png", 32, 16, [](int x, int) { return x < 16 ? kRed : kGreen; });
        write_png(root / "sprites/white.png", 8, 8, [](int, int) { return kWhite; });
        write_png(root / "sprites/halves_tall.png", 64, 64, [](int, int y) { return y < 32 ? kBlue : kYellow; });
    }

    // root is the temporary folder; surface is the memory "window" the renderer draws into; ctx is
    // shared by every executor and texture call.
    fs::path root;
    SDL_Surface* surface = nullptr;
    RenderContext ctx;
};

TEST_F(RenderPass, SolidLandsWhereTheTransformSays) {
    Frame f;
    f.grid().block(1).window(kBlue).solid(100, 100, 50, 50, kRed).end();
    ASSERT_TRUE(execute(f));
    // Canvas y grows upwards from the bottom edge: rows 570-619, columns 100-149.
    EXPECT_TRUE(area_is(100, 570, 50, 50, kRed));
    // One-pixel strips just outside each of the four edges show that nothing spills by a pixel in
    // any direction.
    EXPECT_TRUE(area_is(99, 570, 1, 50, kBlue));
    EXPECT_TRUE(area_is(150, 570, 1, 50, kBlue));
    EXPECT_TRUE(area_is(100, 569, 50, 1, kBlue));
    EXPECT_TRUE(area_is(100, 620, 50, 1, kBlue));
}

TEST_F(RenderPass, NegativeSizesExtendLeftAndDown) {
    Frame f;
    // Width -100 from x 300 covers canvas x 200-299, so column 300, the starting edge, stays
    // black. Height -50 from y 100 covers canvas y 50-99, which is rows 720 - 100 = 620 to 669.
    f.grid().block(1).window(kBlack).solid(300, 100, -100, 50, kRed).solid(600, 100, 100, -50, kGreen).end();
    ASSERT_TRUE(execute(f));
    // x 200-300, y 100-150 upwards.
    EXPECT_TRUE(area_is(200, 570, 100, 50, kRed));
    EXPECT_TRUE(area_is(300, 570, 1, 50, kBlack));
    EXPECT_TRUE(area_is(199, 570, 1, 50, kBlack));
    // y 50-100 upwards: rows 620-669.
    EXPECT_TRUE(area_is(600, 620, 100, 50, kGreen));
    EXPECT_TRUE(area_is(600, 619, 100, 1, kBlack));
    EXPECT_TRUE(area_is(600, 670, 100, 1, kBlack));
}

// A background of red 300 once cleared as 44 (its low 8 bits) while a solid
// of red 300 drew 255.
TEST_F(RenderPass, ClearColoursClampLikePrimitives) {
    Frame f;
    // The clear (300, 128, -1) must appear as (255, 128, 0). The solid's alpha of 999 clamps to
    // 255, so it is drawn opaque as (255, 0, 128).
    f.grid().block(1).window({300, 128, -1, 255}).solid(10, 10, 20, 20, {300, -20, 128, 999}).end();
    ASSERT_TRUE(execute(f));
    // Pixel (640, 100) lies outside the solid, which covers columns 10-29 and rows 720 - 30 = 690
    // to 709.
    EXPECT_EQ(pixel(640, 100), (Rgba{255, 128, 0, 255}));
    EXPECT_EQ(pixel(15, 700), (Rgba{255, 0, 128, 255}));
}

TEST_F(RenderPass, BordersAndLines) {
    Frame f;
    // The border is one pixel wide around rows 570-619. The line at canvas y 100 lands on row 720
    // - 100 = 620. The checks skip its end columns 300 and 399-400, where plotting may round
    // either way.
    f.grid().block(1).window(kBlack).border(100, 100, 50, 50, kRed).line(300, 100, 400, 100, kGreen).end();
    ASSERT_TRUE(execute(f));
    EXPECT_TRUE(area_is(100, 570, 50, 1, kRed));   // top edge
    EXPECT_TRUE(area_is(100, 619, 50, 1, kRed));   // bottom edge
    EXPECT_TRUE(area_is(100, 570, 1, 50, kRed));   // left edge
    EXPECT_TRUE(area_is(149, 570, 1, 50, kRed));   // right edge
    EXPECT_TRUE(area_is(101, 571, 48, 48, kBlack));  // hollow
    EXPECT_TRUE(area_is(301, 620, 98, 1, kGreen));
    EXPECT_TRUE(area_is(301, 619, 98, 1, kBlack));
}

TEST_F(RenderPass, BlendModesOverAKnownBase) {
    const Rgba base{100, 150, 200};
    const Rgba src{200, 100, 50, 128};
    // a = 128 / 255 ≈ 0.502. For red, alpha gives 200 * 0.502 + 100 * 0.498 ≈ 150; add gives 100.4
    // + 100 ≈ 200; modulate gives 200 * 100 / 255 ≈ 78; multiply gives 78.4 + 49.8 ≈ 128. The
    // results are clamped at 255 and rounded.
    const double a = src.a / 255.0;
    auto mix = [&](std::function<double(double s, double d)> f) {
        auto c = [&](int s, int d) { return static_cast<int>(std::lround(std::min(255.0, f(s, d)))); };
        return Rgba{c(src.r, base.r), c(src.g, base.g), c(src.b, base.b)};
    };
    const struct {
        int mode;
        Rgba want;
    } cases[] = {
        {DRAW_BLEND_NONE, {200, 100, 50}},
        {DRAW_BLEND_ALPHA, mix([&](double s, double d) { return s * a + d * (1 - a); })},
        {DRAW_BLEND_ADD, mix([&](double s, double d) { return s * a + d; })},
        {DRAW_BLEND_MODULATE, mix([&](double s, double d) { return s * d / 255; })},
        {DRAW_BLEND_MULTIPLY, mix([&](double s, double d) { return s * d / 255 + d * (1 - a); })},
        {17, mix([&](double s, double d) { return s * a + d * (1 - a); })},  // unknown: alpha
    };
    Frame f;
    f.grid().block(1).window(base);
    // Solids 10 units wide sit 20 units apart from x 10. Canvas y 10-19 covers rows 700-709, so
    // the sample at (15 + 20i, 705) is the centre of solid i.
    for (size_t i = 0; i < std::size(cases); i++) f.solid(10 + 20 * i, 10, 10, 10, src, cases[i].mode);
    f.end();
    ASSERT_TRUE(execute(f));
    for (size_t i = 0; i < std::size(cases); i++) {
        Rgba got = pixel(15 + 20 * static_cast<int>(i), 705);
        EXPECT_TRUE(near(got, cases[i].want, 2)) << "mode " << cases[i].mode << ": " << got << " vs " << cases[i].want;
    }
    // The modes really differ from each other.
    EXPECT_NE(pixel(15, 705), pixel(35, 705));
    EXPECT_NE(pixel(75, 705), pixel(95, 705));
}

TEST_F(RenderPass, NothingHasASizeBeforeTheFirstGridOrigin) {
    Frame f;
    // Without a grid-origin record, every size scales to zero. The checks cover the whole window
    // except pixel (0, 0), where the collapsed line may plot.
    f.block(1).window(kBlack).solid(0, 0, 1280, 720, kRed).border(0, 0, 1280, 720, kRed).line(100, 100, 200, 200, kGreen).end();
    ASSERT_TRUE(execute(f));
    // The line collapsed to the point (0, 0), which may or may not plot.
    EXPECT_TRUE(area_is(1, 0, 1279, 720, kBlack));
    EXPECT_TRUE(area_is(0, 1, 1, 719, kBlack));
    EXPECT_EQ(render_pass_state(&ctx)->grid_known, 0);

    Frame g;
    g.grid().block(1).window(kBlack).solid(0, 0, 1280, 720, kRed).end();
    // The flag is reset first, so the 1 read afterwards was set by the frame that carries a grid
    // origin.
    SDL_AtomicSet(&ctx.canvas_changed, 0);
    ASSERT_TRUE(execute(g));
    EXPECT_TRUE(area_is(0, 0, 1280, 720, kRed));
    EXPECT_EQ(SDL_AtomicGet(&ctx.canvas_changed), 1);
}

TEST_F(RenderPass, CentredGridMovesTheOrigin) {
    Frame f;
    // With the origin at (640, 360), the solid from (-10, -10) to (10, 10) covers columns 630-649
    // and rows 360 - 10 = 350 to 369. The executor then reports a centred grid.
    f.grid(640, 360).block(1).window(kBlack).solid(-10, -10, 20, 20, kRed).end();
    ASSERT_TRUE(execute(f));
    EXPECT_EQ(render_pass_state(&ctx)->centred_grid, 1);
    EXPECT_TRUE(area_is(630, 350, 20, 20, kRed));
    EXPECT_TRUE(area_is(629, 350, 1, 20, kBlack));
}

TEST_F(RenderPass, RenderTargetHasItsOwnOriginAndIsDrawnAsASprite) {
    // 100 x 50 target: its origin is its own bottom-left corner.
    Frame f;
    // Inside the target, (0, 0) is its own bottom-left corner, so red ends up in the bottom-left
    // of the 100 x 50 image and green at (90, 40) in its top-right. Drawn at (200, 200), red fills
    // rows 510-519 and green fills columns 290-299, rows 470-479.
    f.grid()
        .block(2)
        .target("rt", 100, 50, kBlue)
        .solid(0, 0, 10, 10, kRed)
        .solid(90, 40, 10, 10, kGreen)
        .end()
        .window(kBlack)
        .sprite(sprite_at("rt", 200, 200, 100, 50))
        .end();
    ASSERT_TRUE(execute(f));
    TextureEntry* entry = texture_entry(&ctx, "rt");
    ASSERT_NE(entry->texture, nullptr);
    EXPECT_TRUE(entry->render_target);
    EXPECT_EQ(entry->width, 100);
    EXPECT_EQ(entry->height, 50);
    // The sprite covers columns 200-299, rows 470-519.
    EXPECT_TRUE(area_is(200, 510, 10, 10, kRed));
    EXPECT_TRUE(area_is(290, 470, 10, 10, kGreen));
    EXPECT_TRUE(area_is(210, 480, 80, 30, kBlue));
    EXPECT_TRUE(area_is(199, 470, 1, 50, kBlack));
    EXPECT_TRUE(area_is(200, 520, 100, 1, kBlack));
    // Back on the window, and the texture was reused by a second frame.
    EXPECT_EQ(SDL_GetRenderTarget(ctx.renderer), nullptr);
    SDL_Texture* first = entry->texture;
    // Called directly, without a flush, because only the texture pointer is checked: the second
    // run reuses the existing target texture.
    render_execute_frame(&ctx, f.get(), false);
    EXPECT_EQ(entry->texture, first);
}

TEST_F(RenderPass, RenderTargetDrawnOnceStaysVisible) {
    Frame first;
    // The first frame only creates "keep" and clears it red. Nothing draws it to the window yet.
    first.grid().block(2).target("keep", 20, 20, kRed, true).end().window(kBlack).end();
    ASSERT_TRUE(execute(first));
    // Later frames only draw it; one without clear_before_render adds to it.
    Frame later;
    later.grid()
        .block(2)
        .target("keep", 20, 20, kBlue, false)
        .solid(0, 0, 5, 5, kGreen)
        .end()
        .window(kBlack)
        .sprite(sprite_at("keep", 0, 0, 20, 20))
        .end();
    ASSERT_TRUE(execute(later));
    // Because clear_before_render is false, the red from the first frame survives. Only the 5 x 5
    // green square at the target's bottom-left is added, which is rows 715-719, columns 0-4 of the
    // window.
    EXPECT_TRUE(area_is(5, 700, 15, 15, kRed));
    EXPECT_TRUE(area_is(0, 715, 5, 5, kGreen));
    Frame only_draws;
    // This frame has no pass for "keep", yet the sprite still shows the contents from the earlier
    // frames.
    only_draws.grid().block(1).window(kBlack).sprite(sprite_at("keep", 100, 0, 20, 20)).end();
    ASSERT_TRUE(execute(only_draws));
    EXPECT_TRUE(area_is(105, 700, 15, 15, kRed));
    EXPECT_TRUE(area_is(100, 715, 5, 5, kGreen));
}

TEST_F(RenderPass, EmptyRenderTargetDoesNotStopLaterPasses) {
    Frame f;
    // A 0 x 0 target gets no texture, and the red solid in its pass has nowhere to go. The window
    // pass that follows still clears blue and draws green.
    f.grid().block(2).target("a", 0, 0, kRed).solid(0, 0, 10, 10, kRed).end().window(kBlue).solid(0, 0, 10, 10, kGreen).end();
    ASSERT_TRUE(execute(f));
    EXPECT_EQ(texture_entry(&ctx, "a")->texture, nullptr);
    EXPECT_TRUE(area_is(0, 710, 10, 10, kGreen));
    EXPECT_EQ(pixel(640, 100), kBlue);
}

TEST_F(RenderPass, CatchUpRunsLastingEffectsButDrawsNothingToTheWindow) {
    write_fixture_images();
    // Looking up the image loads it, so the unload in the late frame has a texture to drop.
    ASSERT_NE(texture_lookup(&ctx, "sprites/white.png").entry, nullptr);
    fill(kGrey);
    Frame late;
    late.grid()
        .unload("sprites/white.png")
        .block(3)
        .target("kept", 10, 10, kRed)
        .end()
        .target("temp", 10, 10, kGreen, true, true)
        .end()
        .window(kBlue)
        .solid(0, 0, 1280, 720, kRed)
        .end();
    // With catch_up true, the window keeps its grey fill even though the window pass clears blue
    // and draws red over everything. The grid origin, the unload, the lasting target and the
    // removal of the transient target all still take effect.
    ASSERT_TRUE(execute(late, true));
    EXPECT_TRUE(area_is(0, 0, 1280, 720, kGrey));
    EXPECT_EQ(render_pass_state(&ctx)->grid_known, 1);
    EXPECT_EQ(texture_entry(&ctx, "sprites/white.png")->texture, nullptr);
    EXPECT_NE(texture_entry(&ctx, "kept")->texture, nullptr);
    EXPECT_EQ(texture_entry(&ctx, "temp")->texture, nullptr);

    // The newer frame shows what the late one drew into the lasting target.
    Frame newest;
    newest.grid().block(1).window(kBlack).sprite(sprite_at("kept", 0, 0, 10, 10)).end();
    ASSERT_TRUE(execute(newest));
    EXPECT_TRUE(area_is(0, 710, 10, 10, kRed));
}

TEST_F(RenderPass, ReplayRedrawsWithoutRepeatingSideEffects) {
    write_fixture_images();
    Frame f;
    // The first run performs the unload and writes the screenshot. Both are side effects that must
    // not happen a second time.
    f.grid().unload("sprites/white.png").block(1, true).window(kBlue).solid(0, 0, 10, 10, kRed).end().screenshot(
        "shots/one.png", 0, 0, 10, 10);
    ASSERT_TRUE(texture_lookup(&ctx, "sprites/white.png").entry);
    ASSERT_TRUE(execute(f));
    EXPECT_EQ(texture_entry(&ctx, "sprites/white.png")->texture, nullptr);
    ASSERT_TRUE(fs::exists(root / "shots/one.png"));

    fs::remove(root / "shots/one.png");
    // The lookup loads the image again, so the check after the replay shows the unload did not run
    // twice.
    ASSERT_NE(texture_lookup(&ctx, "sprites/white.png").entry, nullptr);
    fill(kBlack);
    ASSERT_TRUE(execute(f));  // the same buffer again: a replay
    EXPECT_TRUE(area_is(0, 710, 10, 10, kRed));
    EXPECT_EQ(pixel(640, 100), kBlue);
    EXPECT_NE(texture_entry(&ctx, "sprites/white.png")->texture, nullptr);
    EXPECT_FALSE(fs::exists(root / "shots/one.png"));
}

TEST_F(RenderPass, ReadErrorFailsOnlyThatExecution) {
    Frame f;
    // The trailing 99 is not a record the reader accepts after the last pass, so the execution
    // fails. The pass before it has already drawn the red square and the blue background.
    f.grid().block(1).window(kBlue).solid(0, 0, 10, 10, kRed).end().word(99);
    EXPECT_FALSE(execute(f));
    EXPECT_TRUE(area_is(0, 710, 10, 10, kRed));
    // A failed read is separate from a write overflow: the buffer's own flag stays false.
    EXPECT_FALSE(f.get()->overflow);
    fill(kBlack);
    // Running the same frame again fails in the same way and draws the same result.
    EXPECT_FALSE(execute(f));
    EXPECT_TRUE(area_is(0, 710, 10, 10, kRed));
    EXPECT_EQ(pixel(640, 100), kBlue);

    // A frame cut short inside a render-target pass leaves the window as the target.
    Frame cut;
    // The block promises two passes, but the target pass is never ended and no window pass
    // follows. Even so, the renderer is returned to the window.
    cut.grid().block(2).target("cut", 10, 10, kRed).solid(0, 0, 1, 1, kGreen);
    EXPECT_FALSE(execute(cut));
    EXPECT_EQ(SDL_GetRenderTarget(ctx.renderer), nullptr);
}

TEST_F(RenderPass, FrameWithoutWindowPassClearsToTheLastBackground) {
    Frame first;
    // This background is remembered for later frames that have no window pass.
    first.grid().block(1).window({10, 20, 30}).end();
    ASSERT_TRUE(execute(first));
    fill(kRed);
    Frame targets_only;
    targets_only.grid().block(1).target("x", 5, 5, kGreen).end();
    // With only a target pass, the window is still cleared, using the last window background,
    // which covers the red fill.
    ASSERT_TRUE(execute(targets_only));
    EXPECT_TRUE(area_is(0, 0, 1280, 720, (Rgba{10, 20, 30})));
}

TEST_F(RenderPass, InvalidMouseGrabIsLogged) {
    Frame f;
    // A frame holding only an invalid grab record still executes successfully. The value is
    // ignored and one log line names it.
    f.mouse_grab(7);
    ASSERT_TRUE(execute(f));
    EXPECT_EQ(log_lines_mentioning("App tried to set an invalid mouse grab value of 7, ignoring"), 1);
}

TEST_F(RenderPass, ScreenshotFrameDrawsTheOutputTwice) {
    Frame f;
    // The window must still show the whole output after the screenshot is taken. The PNG has rows
    // top first, like the window, so the solid sits at rows 570-619 in both.
    f.grid().block(1, true).window({5, 6, 7}).solid(100, 100, 50, 50, kRed).end().screenshot("shots/a.png", 0, 0,
                                                                                              1280, 720);
    ASSERT_TRUE(execute(f));
    // The window still shows the whole output.
    EXPECT_TRUE(area_is(100, 570, 50, 50, kRed));
    EXPECT_EQ(pixel(99, 570), (Rgba{5, 6, 7}));
    Png png = read_png(root / "shots/a.png");
    ASSERT_EQ(png.w, 1280u);
    ASSERT_EQ(png.h, 720u);
    EXPECT_EQ(png.at(100, 570), kRed);
    EXPECT_EQ(png.at(149, 619), kRed);
    EXPECT_EQ(png.at(99, 570), (Rgba{5, 6, 7}));
    EXPECT_EQ(png.at(150, 619), (Rgba{5, 6, 7}));
}

TEST_F(RenderPass, HdScreenshotHoldsTheWholeCanvas) {
    // In HD on a 2560 x 1440 window, the canvas scale becomes 2.
    make_renderer(2560, 1440, true);
    ASSERT_FLOAT_EQ(ctx.scale, 2.0f);
    Frame f;
    f.grid()
        .block(1, true)
        .window({5, 6, 7})
        .solid(100, 100, 50, 50, kRed)
        .solid(1270, 710, 10, 10, kGreen)
        .end()
        .screenshot("shots/hd.png", 0, 0, 1280, 720);
    ASSERT_TRUE(execute(f));
    // The window at scale 2.
    EXPECT_TRUE(area_is(200, 1140, 100, 100, kRed));
    EXPECT_TRUE(area_is(2540, 0, 20, 20, kGreen));
    // The screenshot at canvas units, corner to corner.
    Png png = read_png(root / "shots/hd.png");
    ASSERT_EQ(png.w, 1280u);
    ASSERT_EQ(png.h, 720u);
    EXPECT_EQ(png.at(100, 570), kRed);
    EXPECT_EQ(png.at(149, 619), kRed);
    EXPECT_EQ(png.at(150, 620), (Rgba{5, 6, 7}));
    // The screenshot is taken at canvas size, so green covers only columns 1270-1279 and rows 0-9
    // of the PNG.
    EXPECT_EQ(png.at(1279, 0), kGreen);
    EXPECT_EQ(png.at(1270, 9), kGreen);
}

TEST_F(RenderPass, HdLetterboxBarsHideWhatLiesOutsideTheCanvas) {
    const Rgba background{10, 20, 30};
    for (bool allscreen : {false, true}) {
        // At 1366 x 768 and scale 1, the canvas occupies columns 43-1322 and rows 24-743. Both
        // allscreen settings are checked with the same frame.
        make_renderer(1366, 768, true, allscreen);
        ASSERT_EQ(ctx.offset_x, 43);
        ASSERT_EQ(ctx.offset_y, 24);
        Frame f;
        // The white solid reaches 100 units past every canvas edge. Without allscreen, the bars
        // cover the overflow with the background colour; with allscreen, the white shows in the
        // bars. Red at canvas (0, 0) lands on rows 734-743.
        f.grid().block(1).window(background).solid(-100, -100, 1480, 920, kWhite).solid(0, 0, 10, 10, kRed).end();
        ASSERT_TRUE(execute(f));
        // The canvas's bottom-left corner sits at (43, 768 - 24).
        EXPECT_TRUE(area_is(43, 734, 10, 10, kRed)) << allscreen;
        EXPECT_EQ(pixel(683, 384), kWhite) << allscreen;
        const Rgba outside = allscreen ? kWhite : background;
        EXPECT_TRUE(area_is(0, 0, 43, 768, outside)) << allscreen;
        EXPECT_TRUE(area_is(1323, 0, 43, 768, outside)) << allscreen;
        EXPECT_TRUE(area_is(0, 0, 1366, 24, outside)) << allscreen;
        EXPECT_TRUE(area_is(0, 744, 1366, 24, outside)) << allscreen;
        EXPECT_EQ(pixel(43, 24), kWhite) << allscreen;
        EXPECT_EQ(pixel(1322, 743), kWhite) << allscreen;
    }
}

TEST_F(RenderPass, WithoutHdTheRendererScalesTheCanvas) {
    // Without HD, ctx.scale stays 1, but the pixel positions match the HD test: 200-299 and
    // 1140-1239 for the same solid.
    make_renderer(2560, 1440);
    EXPECT_FLOAT_EQ(ctx.scale, 1.0f);
    Frame f;
    f.grid().block(1).window(kBlack).solid(100, 100, 50, 50, kRed).end();
    ASSERT_TRUE(execute(f));
    EXPECT_TRUE(area_is(200, 1140, 100, 100, kRed));
    EXPECT_EQ(pixel(199, 1140), kBlack);
}

TEST_F(RenderPass, TilesAndSourceRectangles) {
    write_fixture_images();
    // Drawn at (0, 0) with size 64, the sprite covers rows 720 - 64 = 656 to 719. Tile fields
    // count cells from the image's top, while source fields count from its bottom: that is why
    // tile_x 16 picks cell (1, 0) but source_x 16 picks cell (1, 3).
    DrawSprite whole = sprite_at("sprites/cells.png", 0, 0, 64, 64);
    DrawSprite tile = sprite_at("sprites/cells.png", 100, 0, 64, 64);
    tile.tile_x = 16;
    tile.tile_w = 16;
    tile.tile_h = 16;
    DrawSprite source = sprite_at("sprites/cells.png", 200, 0, 64, 64);
    source.source_x = 16;
    source.source_w = 16;
    source.source_h = 16;
    DrawSprite raised = sprite_at("sprites/cells.png", 300, 0, 64, 64);
    raised.source_y = 16;
    raised.source_w = 16;
    raised.source_h = 16;
    // The 200 % variant with the same tile fields cuts the same picture.
    DrawSprite variant = sprite_at("sprites/cells@200.png", 400, 0, 64, 64);
    variant.tile_x = 16;
    variant.tile_w = 16;
    variant.tile_h = 16;
    // With image_scale 200, the tile fields stay in 100 % units and address the 128-pixel image,
    // so they still pick cell (1, 0).
    variant.image_scale = 200;
    Frame f;
    f.grid().block(1).window(kBlack).sprite(whole).sprite(tile).sprite(source).sprite(raised).sprite(variant).end();
    ASSERT_TRUE(execute(f));
    // Whole image: 4-unit cells scaled 1:1; top-left cell at the top of the sprite.
    EXPECT_TRUE(area_is(0, 656, 16, 16, cell_colour(0, 0)));
    EXPECT_TRUE(area_is(48, 704, 16, 16, cell_colour(3, 3)));
    EXPECT_TRUE(area_is(100, 656, 64, 64, cell_colour(1, 0)));  // second cell of the top row
    EXPECT_TRUE(area_is(200, 656, 64, 64, cell_colour(1, 3)));  // second cell of the bottom row
    EXPECT_TRUE(area_is(300, 656, 64, 64, cell_colour(0, 2)));  // one cell up from the bottom
    EXPECT_TRUE(area_is(400, 656, 64, 64, cell_colour(1, 0)));
    // None of these rectangles goes outside its image, so no boundary warning may appear.
    EXPECT_EQ(log_lines_mentioning("passed the boundaries"), 0);
}

TEST_F(RenderPass, SourceBeyondTheImageWarnsOncePerEntry) {
    write_fixture_images();
    DrawSprite s = sprite_at("sprites/cells.png", 0, 0, 64, 64);
    // A source starting at x 10 with the full width of 64 reaches x 74, past the 64-pixel image.
    s.source_x = 10;  // full width from x 10: past the right edge
    Frame f;
    f.grid().block(1).window(kBlack).sprite(s).sprite(s).end();
    ASSERT_TRUE(execute(f));
    // Two draws per frame over two frames make four out-of-bounds draws, but the count below must
    // be exactly one, because the warning is given once per texture entry.
    ASSERT_TRUE(execute(f));
    LogEntry* lines = log_take_all();
    int count = 0;
    for (LogEntry* e = lines; e; e = e->next) {
        if (!std::strstr(e->message, "passed the boundaries")) continue;
        count++;
        EXPECT_EQ(e->level, LOG_LEVEL_WARN);
        EXPECT_STREQ(e->subsystem, "Engine");
        // The message names the path, the image's size and the requested rectangle, with the
        // coordinates printed as floats.
        EXPECT_STREQ(e->message,
                     "* WARNING: You are rendering passed the boundaries of the =sprites/cells.png=.\nThis will cause "
                     "stretching of the sprite.\n=sprites/cells.png='s ~w~ and ~h~ are: ~w: 64, h: 64~.\nThe ~rect~ "
                     "you requested was: ~x: 10.000000, y: 0.000000, w: 64.000000, h: 64.000000]~.");
    }
    log_free_entries(lines);
    EXPECT_EQ(count, 1);
}

TEST_F(RenderPass, RotationAboutTheAnchor) {
    write_fixture_images();
    // 64 x 32 at (200, 200): columns 200-263, rows 488-519; centre (232, 504).
    DrawSprite centre = sprite_at("sprites/halves.png", 200, 200, 64, 32);
    centre.angle = 90;
    Frame f;
    f.grid().block(1).window(kBlack).sprite(centre).end();
    ASSERT_TRUE(execute(f));
    // A quarter turn counter-clockwise: the right (green) half points up.
    EXPECT_TRUE(area_is(218, 474, 28, 28, kGreen));
    EXPECT_TRUE(area_is(218, 506, 28, 28, kRed));
    EXPECT_TRUE(area_is(200, 488, 14, 32, kBlack));
    EXPECT_TRUE(area_is(250, 488, 14, 32, kBlack));

    // About the bottom-left corner, pixel (200, 520): the sprite now stands
    // left of it, columns 168-199, rows 456-519.
    DrawSprite corner = sprite_at("sprites/halves.png", 200, 200, 64, 32);
    corner.angle = 90;
    corner.angle_anchor_x = 0;
    corner.angle_anchor_y = 0;
    Frame g;
    g.grid().block(1).window(kBlack).sprite(corner).end();
    ASSERT_TRUE(execute(g));
    // Turning about (200, 520), the right end swings up to row 456 and the top edge swings left to
    // column 168. Green, the right half, therefore takes rows 456-487 and red takes rows 488-519,
    // checked 2 pixels in.
    EXPECT_TRUE(area_is(170, 458, 28, 28, kGreen));
    EXPECT_TRUE(area_is(170, 490, 28, 28, kRed));
    EXPECT_TRUE(area_is(200, 488, 64, 32, kBlack));
}

TEST_F(RenderPass, FlipMirrorsButNegativeWidthOnlyMoves) {
    write_fixture_images();
    DrawSprite flipped = sprite_at("sprites/halves.png", 200, 200, 64, 32);
    flipped.flip_horizontally = true;
    // Width -64 from x 400 covers columns 336-399 without mirroring, so red stays on the left and
    // column 400 onward stays black.
    DrawSprite moved = sprite_at("sprites/halves.png", 400, 200, -64, 32);
    DrawSprite upside = sprite_at("sprites/halves_tall.png", 600, 200, 64, 64);
    upside.flip_vertically = true;
    Frame f;
    f.grid().block(1).window(kBlack).sprite(flipped).sprite(moved).sprite(upside).end();
    ASSERT_TRUE(execute(f));
    EXPECT_TRUE(area_is(200, 488, 32, 32, kGreen));
    EXPECT_TRUE(area_is(232, 488, 32, 32, kRed));
    EXPECT_TRUE(area_is(336, 488, 32, 32, kRed));
    EXPECT_TRUE(area_is(368, 488, 32, 32, kGreen));
    EXPECT_TRUE(area_is(400, 488, 10, 32, kBlack));
    // The 64 x 64 image at (600, 200) covers rows 456-519. Flipped vertically, yellow, the lower
    // half of the image, moves to the top rows 456-487.
    EXPECT_TRUE(area_is(600, 456, 64, 32, kYellow));
    EXPECT_TRUE(area_is(600, 488, 64, 32, kBlue));
}

TEST_F(RenderPass, TintAndAlphaAreSetOnEveryDraw) {
    write_fixture_images();
    auto white = [](float x, int r, int g, int b, int a) {
        DrawSprite s = sprite_at("sprites/white.png", x, 0, 10, 10);
        s.r = r;
        s.g = g;
        s.b = b;
        s.a = a;
        return s;
    };
    Frame f;
    f.grid()
        .block(1)
        .window(kBlack)
        .sprite(white(0, 255, 0, 0, 255))
        .sprite(white(20, 255, 255, 255, 128))
        .sprite(white(40, 300, 255, -4, 300))
        .sprite(white(60, 255, 255, 255, 255))  // same texture: no tint left over
        .end();
    ASSERT_TRUE(execute(f));
    EXPECT_TRUE(area_is(0, 710, 10, 10, kRed));
    // The white sprite at alpha 128 over black blends to about 128 in each channel. The tolerance
    // of 1 allows for rounding.
    EXPECT_TRUE(near(pixel(25, 715), {128, 128, 128}, 1)) << pixel(25, 715);
    // The tint (300, 255, -4) clamps to (255, 255, 0), turning white into yellow, and alpha 300
    // clamps to opaque.
    EXPECT_TRUE(area_is(40, 710, 10, 10, kYellow));
    EXPECT_TRUE(area_is(60, 710, 10, 10, kWhite));
}

TEST_F(RenderPass, RenderTargetSourcesUseTheCanvasScale) {
    // At scale 2, the 20 x 10 target is created 40 pixels wide, as the width check below shows.
    make_renderer(2560, 1440, true);
    Frame f;
    f.grid()
        .block(2)
        .target("half", 20, 10, kRed)
        .solid(10, 0, 10, 10, kGreen)
        .end()
        .window(kBlack)
        .sprite([] {
            DrawSprite s = sprite_at("half", 0, 0, 10, 10);
            // Tile x 10 picks the target's right half, where the green solid was drawn. The 10 x
            // 10 sprite at (0, 0) then covers window columns 0-19 and rows 1420-1439 at scale 2.
            s.tile_x = 10;  // canvas units of the target
            s.tile_w = 10;
            s.tile_h = 10;
            return s;
        }())
        .end();
    ASSERT_TRUE(execute(f));
    EXPECT_EQ(texture_entry(&ctx, "half")->width, 40);
    EXPECT_TRUE(area_is(0, 1420, 20, 20, kGreen));
}

TEST_F(RenderPass, TrianglesSolidAndTextured) {
    write_fixture_images();
    DrawTriangle textured;
    // The right angle sits at canvas (100, 100), which is window row 620, column 100. The other
    // corners are 64 units right and 64 units up, matching the image's corners (0, 0), (64, 0) and
    // (0, 64).
    textured.x = 100, textured.y = 100, textured.x2 = 164, textured.y2 = 100, textured.x3 = 100, textured.y3 = 164;
    textured.path = "sprites/halves_tall.png";
    textured.source_x = 0, textured.source_y = 0;
    textured.source_x2 = 64, textured.source_y2 = 0;
    textured.source_x3 = 0, textured.source_y3 = 64;
    DrawTriangle solid = textured;
    solid.x += 200, solid.x2 += 200, solid.x3 += 200;
    // A solid triangle: every image point 0, the white image's bottom-left texel.
    solid.path = "sprites/white.png";
    solid.r = 0, solid.g = 0, solid.b = 255;
    // With all three source points at 0, the whole triangle samples one white texel. The blue
    // colour then tints it, so the triangle fills solid blue.
    solid.source_x2 = 0, solid.source_y3 = 0;
    Frame f;
    f.grid().block(1).window(kBlack).triangle(textured).triangle(solid).end();
    ASSERT_TRUE(execute(f));
    // The image's bottom-left half on the triangle: yellow near the right
    // angle, blue near the top corner, nothing across the hypotenuse.
    EXPECT_TRUE(area_is(102, 600, 20, 16, kYellow));
    EXPECT_TRUE(area_is(102, 566, 6, 16, kBlue));
    // Canvas points here, such as (140, 135), have x + y above 264, so they lie past the
    // hypotenuse and stay black.
    EXPECT_TRUE(area_is(140, 566, 20, 20, kBlack));
    EXPECT_TRUE(area_is(302, 590, 20, 26, kBlue));
    EXPECT_TRUE(area_is(340, 566, 20, 20, kBlack));
}

}  // namespace
