/*
 * Gives the reason a w x h texture cannot be made, checking a side of zero or less, then the
 * renderer's reported maximum side, then the byte budget; an empty string means the size is
 * allowed.
 */
#include "engine/render/texture_limits.hpp"

#include <SDL.h>

#include "engine/render/image_file.hpp"
#include "engine/render/render_context.hpp"

std::string texture_size_refusal(const RenderContext* context, int64_t w, int64_t h) {
    char text[256];
    if (w <= 0 || h <= 0) {
        SDL_snprintf(text, sizeof(text), "no texture has a side of 0 or less");
        return text;
    }
    // A null context or a reported maximum of 0 turns off that side's check, so only the byte
    // budget applies then.
    const int max_w = context ? context->reported_max_texture_w : 0;
    const int max_h = context ? context->reported_max_texture_h : 0;
    if ((max_w > 0 && w > max_w) || (max_h > 0 && h > max_h)) {
        SDL_snprintf(text, sizeof(text), "larger than this renderer's largest texture (%d x %d)", max_w, max_h);
        return text;
    }
    if (!image_size_within_budget(w, h)) {
        SDL_snprintf(text, sizeof(text), "more than the %lld bytes a texture may take",
                     static_cast<long long>(kImageByteBudget));
        return text;
    }
    return std::string();
}
