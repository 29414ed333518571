// Single-line labels: measuring text for the simulation thread and drawing
// a label record into the current render target on the render thread.
#pragma once

#include <SDL.h>

#include <cstddef>

struct RenderContext;

// Pixel size of a drawn label: truncate(2 * size_enum) + 22.
int label_pixel_size(double size_enum);
// Pixel size used when measuring: truncate(2 * size_enum + 22), which differs
// from the drawn size by one for negative non-integer sizes.
int label_measure_pixel_size(double size_enum);

// The text's width and height in canvas units at scale 1 (calcstringbox),
// from font metrics alone: no glyph is rasterised, no texture touched, so
// any thread may call it. An unknown font measures with the default font.
// False only when there is no font at all.
bool label_measure(RenderContext* context, const char* text, size_t length, double size_enum, const char* font,
                   float* width, float* height);

struct LabelDraw {
    const char* text = "";
    size_t length = 0;
    const char* font = nullptr;  // nullptr or unknown: the default font
    // Anchor in renderer units: the pass transform, and for passes without a
    // target name the letterbox offsets, already applied.
    float x = 0;
    float y = 0;
    float canvas_scale = 1;  // s
    double size_enum = 0;
    int alignment = 0;           // 0 left, 1 centre, 2 right, else left
    int vertical_alignment = 2;  // 0 bottom, 1 centre, 2 top, else top
    int r = 255, g = 255, b = 255, a = 255;  // clamped to 0-255
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
};

// Draws the label into the renderer's current target (render thread). The
// glyphs are rasterised at the label's pixel size on the output, so the
// renderer's scaling is switched to raw pixels for the duration and
// restored afterwards. A pixel size under 1 draws nothing.
void label_draw(RenderContext* context, const LabelDraw& label);
