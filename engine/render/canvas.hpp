// The logical canvas: how canvas units map to renderer units (the HD scale
// ladder and the letterbox offsets), the coordinate transform of the draw
// records, and the small conversions every drawing record shares. All pure
// functions of their arguments, except the last two, which apply the
// scaling to a render context (defined with the render pass, whose state
// keeps the HD settings).
#pragma once

#include <SDL.h>

#include <cstdint>

// One rung of the scale ladder: a canvas scale and the image-variant percent
// that goes with it.
struct CanvasLadderStep {
    float scale = 1.0f;
    int percent = 100;
};

// The safe-area ladder: m below 0.1 stays itself (percent 100); otherwise the
// highest rung of 0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4 that is not
// above m, with percents 100 up to 1.0 and then 125, 150, 200, 250, 300, 400.
CanvasLadderStep canvas_ladder(float m);

// The image-variant percent for p: below 125 -> 100, below 150 -> 125, below
// 200 -> 150, below 250 -> 200, below 300 -> 250, below 400 -> 300, else 400.
int canvas_percent_ladder(int p);

// The scale a variant percent stands for (125 -> 1.25 ...); 0 for a value
// that is not one of 100, 125, 150, 200, 250, 300, 400.
float canvas_percent_scale(int percent);

struct CanvasInput {
    int logical_w = 1280, logical_h = 720;
    int window_w = 0, window_h = 0;  // window units
    int output_w = 0, output_h = 0;  // renderer output pixels
    bool hd = false;
    bool allscreen = false;
    int allscreen_max_scale = 100;
};

struct CanvasScaling {
    int output_w = 1280, output_h = 720;  // the renderer's logical size
    float scale = 1.0f;                    // renderer units per canvas unit
    int scale_percent = 100;
    int offset_x = 0, offset_y = 0;        // letterbox, renderer units
};

// Without HD the renderer itself scales the logical canvas into the window;
// with HD one renderer unit is one output pixel and the canvas is scaled by
// the ladder and centred.
CanvasScaling canvas_compute(const CanvasInput& in);

// Where script coordinates land in renderer units for one pass.
struct CanvasTransform {
    float scale = 1.0f;             // s
    float pass_x = 0, pass_y = 0;   // pass offsets (the origin in canvas units, y down)
    float offset_x = 0, offset_y = 0;  // letterbox offsets (renderer units), 0 for render targets
    bool grid_known = true;         // false: every rectangle and point collapses to 0
};

// A rectangle (x, y, w, h) with y growing upwards from the origin. A negative
// w extends it to the left of x, a negative h downwards from y; the result's
// width and height are never negative.
SDL_FRect canvas_rect(const CanvasTransform& t, float x, float y, float w, float h);
SDL_FPoint canvas_point(const CanvasTransform& t, float x, float y);

// 0 none, 1 alpha, 2 additive, 3 modulate, 4 multiply; anything else alpha.
SDL_BlendMode canvas_blend_mode(int32_t mode);

// Colour components of primitives and clear colours alike are clamped to the
// byte range.
inline uint8_t canvas_clamp_colour(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Float to int, truncated toward zero and saturated (NaN gives 0).
int canvas_truncate(double value);

struct RenderContext;

// Starts the context's canvas state afresh (HD settings from the game's
// metadata) and computes the canvas scaling: the end of renderer creation.
void canvas_init(RenderContext* context);

// Recomputes the canvas scaling from the window and the renderer's output
// size and sets canvas-changed; after the window's size changed. The
// renderer's target must be the window. An output of no size (a minimised
// window) leaves the scaling as it was.
void canvas_compute_scaling(RenderContext* context);
