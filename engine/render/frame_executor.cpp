/*
 * Clears the window to black, or runs one frame through the render pass and marks it executed by
 * moving its read position to its end.
 */
#include "engine/render/frame_executor.hpp"

#include "engine/render/render_pass.hpp"

void render_clear_black(RenderContext* context) {
    SDL_SetRenderTarget(context->renderer, nullptr);
    SDL_SetRenderDrawColor(context->renderer, 0, 0, 0, 255);
    SDL_RenderClear(context->renderer);
}

bool render_execute_frame(RenderContext* context, CommandBuffer* frame, bool catch_up) {
    // A catch-up run is never a replay, even of a frame that was read before.
    const bool replay = !catch_up && frame->read_position != 0;
    bool ok = render_pass_execute_frame(context, frame, catch_up, replay);
    frame->read_position = frame->used;
    return ok;
}
