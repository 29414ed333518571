/*
 * Turns window and renderer sizes into a canvas scale, a variant percent and letterbox offsets,
 * and maps script coordinates through the result. canvas_compute measures the fit in window units,
 * picks a rung with canvas_ladder, may cap it through canvas_percent_scale, then multiplies back
 * by pixel density; canvas_rect and canvas_point apply a CanvasTransform.
 */
#include "engine/render/canvas.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

CanvasLadderStep canvas_ladder(float m) {
    if (!(m >= 0.1f)) return {m, 100};  // also NaN: there is nothing better to offer
    struct Rung {
        float below;
        float scale;
        int percent;
    };
    static const Rung kRungs[] = {{0.25f, 0.1f, 100}, {0.5f, 0.25f, 100}, {0.75f, 0.5f, 100},
                                  {1.0f, 0.75f, 100}, {1.25f, 1.0f, 100}, {1.5f, 1.25f, 125},
                                  {2.0f, 1.5f, 150},  {2.5f, 2.0f, 200},  {3.0f, 2.5f, 250},
                                  {4.0f, 3.0f, 300}};
    // Rungs rise, so the first bound above m wins: m = 1.3 is not below 1.25 but is below 1.5,
    // giving scale 1.25 and percent 125.
    for (const Rung& r : kRungs) {
        if (m < r.below) return {r.scale, r.percent};
    }
    return {4.0f, 400};
}

int canvas_percent_ladder(int p) {
    if (p < 125) return 100;
    if (p < 150) return 125;
    if (p < 200) return 150;
    if (p < 250) return 200;
    if (p < 300) return 250;
    if (p < 400) return 300;
    return 400;
}

float canvas_percent_scale(int percent) {
    switch (percent) {
        case 100: return 1.0f;
        case 125: return 1.25f;
        case 150: return 1.5f;
        case 200: return 2.0f;
        case 250: return 2.5f;
        case 300: return 3.0f;
        case 400: return 4.0f;
        default: return 0.0f;
    }
}

int canvas_truncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

CanvasScaling canvas_compute(const CanvasInput& in) {
    CanvasScaling out;
    const int lw = in.logical_w > 0 ? in.logical_w : 1280;
    const int lh = in.logical_h > 0 ? in.logical_h : 720;
    if (!in.hd) {
        out.output_w = lw;
        out.output_h = lh;
        return out;
    }

    const int ow = std::max(in.output_w, 0);
    const int oh = std::max(in.output_h, 0);
    // A window whose size is unknown counts as one unit per pixel.
    const float density = in.window_w > 0 && ow > 0 ? static_cast<float>(ow) / static_cast<float>(in.window_w) : 1.0f;
    // The smaller axis ratio is divided by density, so the ladder sees window units: 2560x1440
    // output at density 2 with a 1280x720 canvas gives m = 1.
    const float m = std::min(static_cast<float>(ow) / static_cast<float>(lw),
                             static_cast<float>(oh) / static_cast<float>(lh)) /
                    density;

    CanvasLadderStep step = canvas_ladder(m);
    if (in.allscreen && step.percent > in.allscreen_max_scale) {
        float capped = canvas_percent_scale(in.allscreen_max_scale);
        // A cap that is not a variant percent yields 0 and leaves the step as it was.
        if (capped > 0) step = canvas_ladder(capped);
    }

    out.scale = step.scale * density;
    // The percent goes back into pixels and snaps down: percent 150 at density 1.5 gives 225,
    // which becomes 200.
    out.scale_percent = canvas_percent_ladder(canvas_truncate(static_cast<double>(step.percent) * density));
    out.offset_x = canvas_truncate((static_cast<float>(ow) - out.scale * static_cast<float>(lw)) * 0.5f);
    out.offset_y = canvas_truncate((static_cast<float>(oh) - out.scale * static_cast<float>(lh)) * 0.5f);
    out.output_w = ow;
    out.output_h = oh;
    return out;
}

SDL_FRect canvas_rect(const CanvasTransform& t, float x, float y, float w, float h) {
    if (!t.grid_known) return {0, 0, 0, 0};
    SDL_FRect r;
    r.x = (x + t.pass_x + (w < 0 ? w : 0.0f)) * t.scale + t.offset_x;
    // Canvas y grows upward, so the top edge is pass_y minus y minus any positive height.
    r.y = (t.pass_y - y - (h > 0 ? h : 0.0f)) * t.scale + t.offset_y;
    r.w = std::fabs(w) * t.scale;
    r.h = std::fabs(h) * t.scale;
    return r;
}

SDL_FPoint canvas_point(const CanvasTransform& t, float x, float y) {
    if (!t.grid_known) return {0, 0};
    return {(x + t.pass_x) * t.scale + t.offset_x, (t.pass_y - y) * t.scale + t.offset_y};
}

SDL_BlendMode canvas_blend_mode(int32_t mode) {
    switch (mode) {
        case 0: return SDL_BLENDMODE_NONE;
        case 2: return SDL_BLENDMODE_ADD;
        case 3: return SDL_BLENDMODE_MOD;
        case 4: return SDL_BLENDMODE_MUL;
        default: return SDL_BLENDMODE_BLEND;
    }
}
