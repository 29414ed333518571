#include "engine/render/frame_executor.hpp"

void render_clear_black(RenderContext* context) {
    SDL_SetRenderTarget(context->renderer, nullptr);
    SDL_SetRenderDrawColor(context->renderer, 0, 0, 0, 255);
    SDL_RenderClear(context->renderer);
}

bool render_execute_frame(RenderContext* context, CommandBuffer* frame, bool catch_up) {
    frame->read_position = 0;
    int32_t elapsed_ms = 0;
    int32_t version = 0;
    if (!command_buffer_read(frame, &elapsed_ms, 4) || !command_buffer_read(frame, &version, 4) ||
        version != kFrameFormatVersion) {
        return false;
    }
    if (!catch_up) render_clear_black(context);
    // The draw records that follow the header are replayed here by the
    // render pass once the draw command interface produces them.
    return true;
}
