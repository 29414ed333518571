// The logical canvas as pure arithmetic: the HD scale ladder over window
// sizes, the allscreen cap, display density, the coordinate transform and
// the blend mode table.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/render/canvas.hpp"

namespace {

// One row of the ladder table: window size in window units, output size in pixels, the allscreen
// flag and its cap percent, then the expected scale, scale percent and letterbox offsets in
// pixels.
struct LadderCase {
    int window_w, window_h;  // window units
    int output_w, output_h;  // pixels
    bool allscreen;
    int max_scale;
    float scale;
    int percent;
    int offset_x, offset_y;
};

// Printed after each failed expectation so the failing row can be told apart; the allscreen cap
// appears only when allscreen is set.
std::ostream& operator<<(std::ostream& out, const LadderCase& c) {
    return out << c.window_w << "x" << c.window_h << " (output " << c.output_w << "x" << c.output_h
               << (c.allscreen ? ", allscreen " + std::to_string(c.max_scale) : std::string()) << ")";
}

// The rows match a 1280x720 logical canvas. The scale is the largest rung not above the smaller of
// the two window/logical ratios, and the space left over is split evenly. For 1366x768 both ratios
// are about 1.067, so the rung is 1.0 and the 1280x720 canvas sits at ((1366-1280)/2, (768-720)/2)
// = (43, 24). For 2559x1439 the rung is 1.5, giving 1920x1080, and the halves 319.5 and 179.5 are
// cut to 319 and 179.
TEST(CanvasScaling, HdLadderOverWindowSizes) {
    const LadderCase cases[] = {
        // Exactly the logical size and the common monitor sizes.
        {1280, 720, 1280, 720, false, 100, 1.0f, 100, 0, 0},
        {2560, 1440, 2560, 1440, false, 100, 2.0f, 200, 0, 0},
        {1920, 1080, 1920, 1080, false, 100, 1.5f, 150, 0, 0},
        {1366, 768, 1366, 768, false, 100, 1.0f, 100, 43, 24},
        {1280, 800, 1280, 800, false, 100, 1.0f, 100, 0, 40},
        {1024, 600, 1024, 600, false, 100, 0.75f, 100, 32, 30},
        {3840, 2160, 3840, 2160, false, 100, 3.0f, 300, 0, 0},
        {5120, 2880, 5120, 2880, false, 100, 4.0f, 400, 0, 0},
        {7680, 4320, 7680, 4320, false, 100, 4.0f, 400, 1280, 720},
        {1600, 900, 1600, 900, false, 100, 1.25f, 125, 0, 0},
        {3200, 1800, 3200, 1800, false, 100, 2.5f, 250, 0, 0},
        // Small windows step down the rungs below 1 and finally keep m itself.
        {640, 360, 640, 360, false, 100, 0.5f, 100, 0, 0},
        {400, 300, 400, 300, false, 100, 0.25f, 100, 40, 60},
        {200, 200, 200, 200, false, 100, 0.1f, 100, 36, 64},
        {64, 36, 64, 36, false, 100, 0.05f, 100, 0, 0},
        // The narrower side decides: a tall window is letterboxed top and bottom.
        {1280, 1440, 1280, 1440, false, 100, 1.0f, 100, 0, 360},
        // Just under a rung stays on the one below.
        {2559, 1439, 2559, 1439, false, 100, 1.5f, 150, 319, 179},
        // allscreen caps the scale at allscreen_max_scale and centres the canvas.
        {2560, 1440, 2560, 1440, true, 100, 1.0f, 100, 640, 360},
        {2560, 1440, 2560, 1440, true, 150, 1.5f, 150, 320, 180},
        {2560, 1440, 2560, 1440, true, 400, 2.0f, 200, 0, 0},
        // A cap that is no variant percent leaves the scale alone.
        {2560, 1440, 2560, 1440, true, 175, 2.0f, 200, 0, 0},
        // Density 2: the canvas fits the window units, then doubles in pixels.
        {1280, 720, 2560, 1440, false, 100, 2.0f, 200, 0, 0},
        {1366, 768, 2732, 1536, false, 100, 2.0f, 200, 86, 48},
        {960, 540, 1920, 1080, false, 100, 1.5f, 200, 0, 0},
    };
    // Every row runs with HD on, and the output size must come back unchanged. At density 2, the
    // 1366x768 window still picks rung 1.0 in window units. That becomes scale 2.0 in pixels, with
    // offsets 86 and 48, twice the 43 and 24.
    for (const LadderCase& c : cases) {
        CanvasInput in;
        in.window_w = c.window_w;
        in.window_h = c.window_h;
        in.output_w = c.output_w;
        in.output_h = c.output_h;
        in.hd = true;
        in.allscreen = c.allscreen;
        in.allscreen_max_scale = c.max_scale;
        CanvasScaling out = canvas_compute(in);
        EXPECT_FLOAT_EQ(out.scale, c.scale) << c;
        EXPECT_EQ(out.scale_percent, c.percent) << c;
        EXPECT_EQ(out.offset_x, c.offset_x) << c;
        EXPECT_EQ(out.offset_y, c.offset_y) << c;
        EXPECT_EQ(out.output_w, c.output_w) << c;
        EXPECT_EQ(out.output_h, c.output_h) << c;
    }
}

// Without HD the output shrinks to the logical size, either way round, with scale 1 and no
// offsets, although the window is larger and allscreen is set.
TEST(CanvasScaling, WithoutHdTheRendererScalesTheLogicalCanvas) {
    for (bool portrait : {false, true}) {
        CanvasInput in;
        in.logical_w = portrait ? 720 : 1280;
        in.logical_h = portrait ? 1280 : 720;
        in.window_w = in.output_w = 2560;
        in.window_h = in.output_h = 1000;
        in.allscreen = true;  // no effect without HD
        CanvasScaling out = canvas_compute(in);
        EXPECT_EQ(out.output_w, in.logical_w);
        EXPECT_EQ(out.output_h, in.logical_h);
        EXPECT_FLOAT_EQ(out.scale, 1.0f);
        EXPECT_EQ(out.scale_percent, 100);
        EXPECT_EQ(out.offset_x, 0);
        EXPECT_EQ(out.offset_y, 0);
    }
}

// Here 1080/720 and 1920/1280 are both 1.5, so the portrait canvas lands exactly on the 1.5 rung
// with no letterbox.
TEST(CanvasScaling, PortraitCanvasUsesItsOwnLogicalSize) {
    CanvasInput in;
    in.logical_w = 720;
    in.logical_h = 1280;
    in.window_w = in.output_w = 1080;
    in.window_h = in.output_h = 1920;
    in.hd = true;
    CanvasScaling out = canvas_compute(in);
    EXPECT_FLOAT_EQ(out.scale, 1.5f);
    EXPECT_EQ(out.scale_percent, 150);
    EXPECT_EQ(out.offset_x, 0);
    EXPECT_EQ(out.offset_y, 0);
}

// canvas_ladder rounds m down to one of 0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3 and 4. Below
// 0.1 it keeps m, and it stops at 4. Rungs under 1.25 report 100 percent. canvas_percent_ladder
// rounds a percent down the same way, between 100 and 400. canvas_percent_scale gives 0 for 175,
// which is no rung.
TEST(CanvasScaling, LadderRungsAndPercentLadder) {
    const struct {
        float m;
        float scale;
        int percent;
    } rungs[] = {{0.0f, 0.0f, 100},  {0.09f, 0.09f, 100}, {0.1f, 0.1f, 100},  {0.2499f, 0.1f, 100},
                 {0.25f, 0.25f, 100}, {0.74f, 0.5f, 100},  {0.75f, 0.75f, 100}, {0.999f, 0.75f, 100},
                 {1.0f, 1.0f, 100},   {1.249f, 1.0f, 100}, {1.25f, 1.25f, 125}, {1.5f, 1.5f, 150},
                 {1.99f, 1.5f, 150},  {2.0f, 2.0f, 200},   {2.5f, 2.5f, 250},   {3.99f, 3.0f, 300},
                 {4.0f, 4.0f, 400},   {100.0f, 4.0f, 400}};
    for (const auto& r : rungs) {
        CanvasLadderStep step = canvas_ladder(r.m);
        EXPECT_FLOAT_EQ(step.scale, r.scale) << r.m;
        EXPECT_EQ(step.percent, r.percent) << r.m;
    }
    const int percents[][2] = {{0, 100},   {124, 100}, {125, 125}, {149, 125}, {150, 150}, {199, 150},
                               {200, 200}, {249, 200}, {250, 250}, {299, 250}, {300, 300}, {399, 300},
                               {400, 400}, {800, 400}};
    for (const auto& p : percents) EXPECT_EQ(canvas_percent_ladder(p[0]), p[1]) << p[0];
    EXPECT_FLOAT_EQ(canvas_percent_scale(250), 2.5f);
    EXPECT_EQ(canvas_percent_scale(175), 0.0f);
}

// canvas_rect flips y about pass_y and normalises negative sizes. (100, 100, 50, 50) gets y = 720
// - 100 - 50 = 570. Width -100 at x 300 spans 200 to 300, and height -50 at y 100 spans 50 to 100,
// so y = 720 - 50 - 50 = 620.
TEST(CanvasTransform, RectanglesAndPoints) {
    CanvasTransform t;  // default origin at the bottom-left corner
    t.pass_y = 720;
    const struct {
        float x, y, w, h;
        SDL_FRect want;
    } cases[] = {
        {100, 100, 50, 50, {100, 570, 50, 50}},
        // A negative width extends left of x, a negative height downwards.
        {300, 100, -100, 50, {200, 570, 100, 50}},
        {300, 100, 100, -50, {300, 620, 100, 50}},
        {300, 100, -100, -50, {200, 620, 100, 50}},
        {0, 0, 1280, 720, {0, 0, 1280, 720}},
    };
    for (const auto& c : cases) {
        SDL_FRect r = canvas_rect(t, c.x, c.y, c.w, c.h);
        EXPECT_FLOAT_EQ(r.x, c.want.x) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_FLOAT_EQ(r.y, c.want.y) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_FLOAT_EQ(r.w, c.want.w) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_FLOAT_EQ(r.h, c.want.h) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }

    // Scale, pass offsets (a centred grid) and letterbox offsets together.
    t.scale = 2;
    t.pass_x = 640;
    t.pass_y = 360;
    t.offset_x = 43;
    t.offset_y = 24;
    // Pass offsets are added before scaling and letterbox offsets after, while width and height
    // are only scaled.
    SDL_FRect r = canvas_rect(t, -10, 20, 30, 40);
    EXPECT_FLOAT_EQ(r.x, (-10 + 640) * 2 + 43);
    EXPECT_FLOAT_EQ(r.y, (360 - 20 - 40) * 2 + 24);
    EXPECT_FLOAT_EQ(r.w, 60);
    EXPECT_FLOAT_EQ(r.h, 80);
    // A point has no height, so only y is subtracted from pass_y.
    SDL_FPoint p = canvas_point(t, -10, 20);
    EXPECT_FLOAT_EQ(p.x, 630 * 2 + 43);
    EXPECT_FLOAT_EQ(p.y, 340 * 2 + 24);

    // Before the first grid origin everything collapses to nothing at 0.
    t.grid_known = false;
    // Only grid_known changed, so the scale and offsets set above have no effect here.
    r = canvas_rect(t, 100, 100, 50, 50);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 0);
    EXPECT_EQ(r.h, 0);
    p = canvas_point(t, 100, 100);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

// Modes 0 to 4 map to none, blend, add, mod and mul, and 5 and -1 fall back to blend. Colours
// clamp into 0 to 255. canvas_truncate cuts toward zero, pins values past the int range to INT_MAX
// or INT_MIN, and turns NaN into 0.
TEST(CanvasTransform, BlendModesColoursAndTruncation) {
    const std::pair<int, SDL_BlendMode> modes[] = {{0, SDL_BLENDMODE_NONE}, {1, SDL_BLENDMODE_BLEND},
                                                   {2, SDL_BLENDMODE_ADD},  {3, SDL_BLENDMODE_MOD},
                                                   {4, SDL_BLENDMODE_MUL},  {5, SDL_BLENDMODE_BLEND},
                                                   {-1, SDL_BLENDMODE_BLEND}};
    for (const auto& [mode, want] : modes) EXPECT_EQ(canvas_blend_mode(mode), want) << mode;

    EXPECT_EQ(canvas_clamp_colour(300), 255);
    EXPECT_EQ(canvas_clamp_colour(-5), 0);
    EXPECT_EQ(canvas_clamp_colour(128), 128);

    EXPECT_EQ(canvas_truncate(-2.7), -2);
    EXPECT_EQ(canvas_truncate(2.7), 2);
    EXPECT_EQ(canvas_truncate(1e20), INT_MAX);
    EXPECT_EQ(canvas_truncate(-1e20), INT_MIN);
    EXPECT_EQ(canvas_truncate(std::nan("")), 0);
}

}  // namespace
