// Sprites and triangles: the records that copy an image, or part of one,
// into the current pass.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/logging/log.hpp"
#include "engine/render/render_pass.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"

namespace {

// Image coordinates in records are given for the 100 % image; this many
// texture pixels stand for one of them. Render targets hold s pixels per
// canvas unit; atlas variants hold their percent.
double image_factor(const RenderContext* context, const TextureLookup& found, int32_t image_scale) {
    if (found.render_target) return context->scale;
    float factor = canvas_percent_scale(image_scale);
    return factor > 0 ? factor : 1.0;
}

// Missing, negative or zero-sized: nothing to draw from.
bool texture_size(SDL_Texture* texture, int* w, int* h) {
    if (!texture || SDL_QueryTexture(texture, nullptr, nullptr, w, h) != 0) return false;
    return *w > 0 && *h > 0;
}

const char* path_or_null(const DrawText& path) { return path ? path->data() : nullptr; }

}  // namespace

void sprite_draw(RenderContext* context, const PassView& view, const DrawSprite& s) {
    SDL_FRect dst = canvas_rect(view.transform, s.x, s.y, s.w, s.h);
    const SDL_BlendMode blend = canvas_blend_mode(s.blend);

    const char* path = path_or_null(s.path);
    TextureLookup found = texture_lookup(context, path);
    int tw = 0, th = 0;
    if (!texture_size(found.texture, &tw, &th)) return;
    const double p = image_factor(context, found, s.image_scale);
    auto scaled = [p](float value) { return value == -1.0f ? -1.0 : static_cast<double>(value) * p; };

    double sx, sy, sw, sh;
    const bool tiled = s.tile_x != 0 || s.tile_y != 0 || s.tile_w != -1 || s.tile_h != -1;
    if (tiled) {
        // Tiles are measured from the image's top edge.
        sx = s.tile_x * p;
        sy = s.tile_y * p;
        sw = scaled(s.tile_w);
        sh = scaled(s.tile_h);
    } else {
        // Source rectangles are measured from the bottom edge: turn them
        // into the texture's top-down rows.
        sx = s.source_x * p;
        sw = scaled(s.source_w);
        const double h = scaled(s.source_h);
        if (s.source_y == 0 && h == -1) {
            sy = 0;
            sh = -1;
        } else {
            if (sw < 0) sw = tw;
            sh = h < 0 ? th : h;
            sy = th - s.source_y * p - sh;
        }
    }
    if (sw < 0) sw = tw;
    if (sh < 0) sh = th;

    if (sx >= tw || sy >= th || dst.w == 0 || dst.h == 0 || sw == 0 || sh == 0) return;

    if (found.entry && !found.entry->boundary_warned && (sy + sh > th || sx + sw > tw)) {
        found.entry->boundary_warned = true;
        engine_log_warn("Engine",
                        "* WARNING: You are rendering passed the boundaries of the =%s=.\nThis will cause stretching "
                        "of the sprite.\n=%s='s ~w~ and ~h~ are: ~w: %d, h: %d~.\nThe ~rect~ you requested was: "
                        "~x: %f, y: %f, w: %f, h: %f]~.",
                        path, path, tw, th, sx, sy, sw, sh);
    }

    // The texture is shared by every sprite of that path: set all three
    // every time so nothing carries over from an earlier draw.
    SDL_SetTextureColorMod(found.texture, canvas_clamp_colour(s.r), canvas_clamp_colour(s.g),
                           canvas_clamp_colour(s.b));
    SDL_SetTextureAlphaMod(found.texture, canvas_clamp_colour(s.a));
    SDL_SetTextureBlendMode(found.texture, blend);

    SDL_Rect src{canvas_truncate(sx), canvas_truncate(sy), canvas_truncate(sw), canvas_truncate(sh)};
    // The renderer turns clockwise about a centre measured from the top-left
    // corner; anchors are measured from the bottom-left and turn the other way.
    SDL_FPoint centre{s.angle_anchor_x * dst.w, (1.0f - s.angle_anchor_y) * dst.h};
    int flip = SDL_FLIP_NONE;
    if (s.flip_horizontally) flip |= SDL_FLIP_HORIZONTAL;
    if (s.flip_vertically) flip |= SDL_FLIP_VERTICAL;
    SDL_RenderCopyExF(context->renderer, found.texture, &src, &dst, 360.0 - static_cast<double>(s.angle), &centre,
                      static_cast<SDL_RendererFlip>(flip));
}

void triangle_draw(RenderContext* context, const PassView& view, const DrawTriangle& t) {
    const SDL_Color colour{canvas_clamp_colour(t.r), canvas_clamp_colour(t.g), canvas_clamp_colour(t.b),
                           canvas_clamp_colour(t.a)};
    const SDL_BlendMode blend = canvas_blend_mode(t.blend);
    TextureLookup found = texture_lookup(context, path_or_null(t.path));
    int tw = 0, th = 0;
    if (!texture_size(found.texture, &tw, &th)) return;
    const double p = image_factor(context, found, t.image_scale);

    const float xs[3] = {t.x, t.x2, t.x3};
    const float ys[3] = {t.y, t.y2, t.y3};
    const float us[3] = {t.source_x, t.source_x2, t.source_x3};
    const float vs[3] = {t.source_y, t.source_y2, t.source_y3};
    SDL_Vertex vertices[3];
    for (int i = 0; i < 3; i++) {
        vertices[i].position = canvas_point(view.transform, xs[i], ys[i]);
        vertices[i].color = colour;
        vertices[i].tex_coord.x = static_cast<float>(us[i] * p / tw);
        vertices[i].tex_coord.y = static_cast<float>(1.0 - vs[i] * p / th);
    }
    // A triangle whose corners share one texture coordinate samples a single
    // row or column of texels: a solid triangle (all image points 0) sits on
    // the bottom edge, v = 1. Samplers that clamp to the edge read the last
    // row there, but the software renderer finds an empty source and draws
    // nothing; the centre of the nearest texel is the same texel for every
    // renderer.
    auto pin = [](float* a, float* b, float* c, int size) {
        if (*a != *b || *a != *c) return;
        const float half = 0.5f / static_cast<float>(size);
        *a = *b = *c = std::min(std::max(*a, half), 1.0f - half);
    };
    pin(&vertices[0].tex_coord.x, &vertices[1].tex_coord.x, &vertices[2].tex_coord.x, tw);
    pin(&vertices[0].tex_coord.y, &vertices[1].tex_coord.y, &vertices[2].tex_coord.y, th);
    // The vertices carry the colour; a tint a sprite left on the shared
    // texture must not darken the triangle.
    SDL_SetTextureColorMod(found.texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(found.texture, 255);
    SDL_SetTextureBlendMode(found.texture, blend);
    SDL_RenderGeometry(context->renderer, found.texture, vertices, 3, nullptr, 0);
}
