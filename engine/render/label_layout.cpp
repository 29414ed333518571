/*
 * Measures and draws text labels from a font's glyphs. A label's pixel size is 2 * size_enum + 22,
 * with non-finite and far out-of-range values saturated. label_measure sums scaled advances and
 * kerning. label_draw rasterises glyphs at the size the renderer's scale gives and switches the
 * renderer to raw output pixels for the copies. Afterwards it restores either the logical size or
 * the scale and viewport. Warnings about undrawable sizes are throttled through a counter kept on
 * the context.
 */
#include "engine/render/label_layout.hpp"

#include <algorithm>
#include <cmath>

#include "engine/logging/log.hpp"
#include "engine/render/font_table.hpp"
#include "engine/render/utf8.hpp"
#include "engine/render/render_context.hpp"

namespace {

// Larger than any glyph page could hold, so nothing would be drawn anyway;
// also keeps the arithmetic below far from integer overflow.
constexpr double kMaxPixelSize = 65535;

// NaN and infinities become 0; everything else is clamped to ±65536 before the int cast, which
// keeps the cast defined.
int saturate(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -kMaxPixelSize - 1, kMaxPixelSize + 1));
}

int clamp_colour(int v) { return std::clamp(v, 0, 255); }

// A label whose own size gives no drawable pixel size is a game's mistake
// worth a word; one shrunk below a pixel by the window is not.
bool drawable_size(RenderContext* context, const LabelDraw& label, int pixel_size) {
    const char* why = nullptr;
    // Checked before the pixel size, so a NaN size is reported as not finite rather than as giving
    // no pixels.
    if (!std::isfinite(label.size_enum)) {
        why = "it is not a finite number";
    } else if (pixel_size < 1) {
        why = "it gives no pixels";
    } else if (pixel_size > kMaxPixelSize) {
        why = "it is too large to rasterise";
    }
    if (!why) return true;
    // Quotes at most the first 32 bytes of the label's text.
    log_throttled(&context->label_size_log_counter, "Rendering", LOG_LEVEL_WARN,
                  "Label \"%.*s\" skipped: size_enum %g (%d pixels): %s",
                  label.text ? static_cast<int>(std::min<size_t>(label.length, 32)) : 0, label.text ? label.text : "",
                  label.size_enum, pixel_size, why);
    return false;
}

}  // namespace

// Truncates 2 * size_enum before adding 22. size_enum 1.7 gives trunc(3.4) + 22 = 25, and
// size_enum -11 gives 0, which is not drawable.
int label_pixel_size(double size_enum) {
    if (!std::isfinite(size_enum)) return 0;
    return saturate(std::trunc(std::clamp(2 * size_enum, -2 * kMaxPixelSize, 2 * kMaxPixelSize))) + 22;
}

// Adds 22 before truncating, so negative fractions land differently from label_pixel_size:
// size_enum -1.3 gives trunc(19.4) = 19 here, but trunc(-2.6) + 22 = 20 there.
int label_measure_pixel_size(double size_enum) {
    if (!std::isfinite(size_enum)) return 0;
    return saturate(std::trunc(std::clamp(2 * size_enum, -2 * kMaxPixelSize, 2 * kMaxPixelSize) + 22));
}

bool label_measure(RenderContext* context, const char* text, size_t length, double size_enum, const char* font_name,
                   float* width, float* height) {
    const Font* font = font_lookup(context, font_name);
    if (!font) return false;
    int p = label_measure_pixel_size(size_enum);
    // f scales font units to pixels: with ascent 800, descent -200 and p = 25, f = 25 / 1000 =
    // 0.025.
    float f = static_cast<float>(p) / (font->ascent - font->descent);
    *height = (font->ascent - font->descent + font->line_gap) * f;

    float w = 0;
    const char* cursor = text ? text : "";
    const char* end = cursor + (text ? length : 0);
    uint32_t c = utf8_next(&cursor, end);
    while (c != 0) {
        uint32_t next = utf8_next(&cursor, end);
        uint32_t index = font_glyph_index(font, c);
        // Each advance is truncated to hundredths of a pixel. Glyphs the font lacks (index 0) add
        // no advance, though kerning around them still counts.
        if (index != 0) w += std::trunc(100 * f * font_advance(font, index)) / 100;
        if (next != 0) w += font_kerning(font, c, next) * f;
        c = next;
    }
    *width = w;
    return true;
}

void label_draw(RenderContext* context, const LabelDraw& label) {
    Font* font = font_lookup(context, label.font);
    if (!font) return;
    SDL_Renderer* renderer = context->renderer;
    const float s = label.canvas_scale;
    const float units = font->ascent - font->descent;

    const int p = label_pixel_size(label.size_enum);
    if (!drawable_size(context, label, p)) return;
    const float f = static_cast<float>(p) / units;
    const int r = clamp_colour(label.r), g = clamp_colour(label.g), b = clamp_colour(label.b),
              a = clamp_colour(label.a);
    const char* text = label.text ? label.text : "";
    const char* end = text + (label.text ? label.length : 0);

    float x = label.x;
    // Alignment 1 centres the label on label.x and 2 right-aligns it there; any other value keeps
    // label.x as the left edge.
    if (label.alignment == 1 || label.alignment == 2) {
        // The width at size p from the glyphs' advances, which are the font's
        // metrics scaled: no glyph needs rasterising at this size for it.
        float w = 0;
        const char* cursor = text;
        uint32_t c = utf8_next(&cursor, end);
        while (c != 0) {
            uint32_t next = utf8_next(&cursor, end);
            // Unlike label_measure, advances are not truncated to hundredths, and glyph index 0
            // still adds its advance.
            w += font_advance(font, font_glyph_index(font, c)) * f;
            if (next != 0) w += font_kerning(font, c, next) * f;
            c = next;
        }
        x -= (label.alignment == 1 ? w / 2 : w) * s;
    }
    // The baseline sits a truncated ascent below label.y, in canvas units scaled by s.
    const float baseline_offset = std::trunc(font->ascent * f) * s;

    float rx = 1, ry = 1;
    SDL_RenderGetScale(renderer, &rx, &ry);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(renderer, &viewport);
    // The raster size is the pixel size in output pixels: p = 25 with a vertical render scale of 2
    // and canvas_scale 1 rasters at 50.
    const int raster = saturate(std::trunc(static_cast<double>(saturate(std::trunc(p * ry))) * s));
    if (raster < 1 || raster > kMaxPixelSize) return;

    // Raw output pixels for the glyph copies; the viewport keeps the same
    // area (and clipping) it had in scaled units.
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
    // With the logical size cleared, the glyph copies are placed in output pixels; the viewport is
    // rebuilt in those pixels so it keeps its area.
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    const float view_x = static_cast<float>(viewport.x) * rx;
    const float view_y = static_cast<float>(viewport.y) * ry;
    SDL_Rect raw{static_cast<int>(view_x), static_cast<int>(view_y), static_cast<int>(viewport.w * rx),
                 static_cast<int>(viewport.h * ry)};
    SDL_RenderSetViewport(renderer, &raw);

    // Line height in output pixels: the font's height plus its line gap, scaled to the raster
    // size.
    const double line = static_cast<double>(units + font->line_gap) * raster / units;
    const int line_px = saturate(std::trunc(line));
    // vertical_alignment 0 shifts glyphs by minus one line, 1 by minus half a line, and any other
    // value leaves them on the baseline.
    const int v = label.vertical_alignment == 0 ? -line_px : label.vertical_alignment == 1 ? -(line_px / 2) : 0;

    // Positions in output pixels, made relative to the viewport's origin.
    float pen_x = x * rx + view_x - static_cast<float>(raw.x);
    const float baseline_y = (label.y + baseline_offset) * ry + view_y - static_cast<float>(raw.y);

    const char* cursor = text;
    uint32_t c = utf8_next(&cursor, end);
    while (c != 0) {
        uint32_t next = utf8_next(&cursor, end);
        // Glyphs are fetched at the raster size, so their offsets and advances are already in
        // output pixels.
        const Glyph* glyph = font_glyph(font, c, raster);
        // A glyph the font cannot give neither draws nor advances the pen; one without a page
        // advances without drawing.
        if (glyph) {
            if (glyph->page) {
                SDL_FRect dst{pen_x + static_cast<float>(glyph->x0),
                              baseline_y + static_cast<float>(glyph->y0 + v),
                              static_cast<float>(glyph->source.w), static_cast<float>(glyph->source.h)};
                SDL_SetTextureColorMod(glyph->page, static_cast<Uint8>(r), static_cast<Uint8>(g),
                                       static_cast<Uint8>(b));
                SDL_SetTextureAlphaMod(glyph->page, static_cast<Uint8>(a));
                SDL_SetTextureBlendMode(glyph->page, label.blend);
                SDL_RenderCopyF(renderer, glyph->page, &glyph->source, &dst);
            }
            pen_x += glyph->advance;
            // Kerning at the label's own scale, as the measured width uses.
            if (next != 0 && font->has_kerning) pen_x += font_kerning(font, c, next) * f;
        }
        c = next;
    }

    // When there was a logical size, restoring it also restores scale and viewport; otherwise the
    // saved scale and viewport are put back directly.
    if (logical_w > 0 && logical_h > 0) {
        SDL_RenderSetLogicalSize(renderer, logical_w, logical_h);
    } else {
        SDL_RenderSetScale(renderer, rx, ry);
        SDL_RenderSetViewport(renderer, &viewport);
    }
}
